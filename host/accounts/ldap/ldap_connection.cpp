/*
 * Turns libldap's two steps, sending a request and collecting its result, into single calls that
 * end by a deadline. Bind, search, password change, ping and StartTLS share one path: with the
 * handle's time-outs set, the request is sent and its message id goes to wait_for, which makes an
 * ldap_outcome of the reply; a failed send goes to client_error instead. The only lasting state is
 * the LDAP handle, which the caller owns from ldap_connection_open until ldap_connection_close.
 */
#include "host/accounts/ldap/ldap_connection.h"

#include <lber.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>

namespace {

// What remains until deadline, at least a millisecond so that libldap
// never takes it as "no limit".
timeval remaining(ldap_clock::time_point deadline) {
  // A deadline 2.5 s ahead gives {2, 500000}. One that passed 5 ms ago gives -5000 microseconds,
  // raised to 1000, so {0, 1000}: a late step gets a very short wait, not a negative one.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - ldap_clock::now());
  const long long micros = std::max<long long>(left.count(), 1000);
  return {static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
}

// Bounds libldap's own waits (connecting, its synchronous steps) by deadline.
void set_time_outs(LDAP *ld, ldap_clock::time_point deadline) {
  // These options stay on the handle, so each request sets them anew; a kept connection would
  // otherwise run with the time that was left to an earlier request.
  timeval left = remaining(deadline);
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &left);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &left);
}

// Makes an outcome of a libldap failure. LDAP_SUCCESS as code means the caller knows only that
// something failed, so the handle's last error is read; if that says success too, LDAP_OTHER is
// used, so a failure never leaves here as a success.
ldap_outcome client_error(LDAP *ld, int code) {
  ldap_outcome outcome;
  if (code == LDAP_SUCCESS && ld) ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
  outcome.code = code == LDAP_SUCCESS ? LDAP_OTHER : code;
  outcome.text = ldap_err2string(outcome.code);
  return outcome;
}

// The result of msgid, or LDAP_TIMEOUT once deadline has passed. With all
// given, the whole answer (a search's entries) is kept there for the
// caller to free.
ldap_outcome wait_for(LDAP *ld, int msgid, ldap_clock::time_point deadline, LDAPMessage **all) {
  timeval left = remaining(deadline);
  LDAPMessage *message = nullptr;
  // LDAP_MSG_ALL holds a search's entries back until its final result is there, so one call yields
  // the whole chain. 0 means time ran out, a negative value that the wait itself failed; neither
  // leaves a message to free.
  const int kind = ldap_result(ld, msgid, LDAP_MSG_ALL, &left, &message);
  if (kind == 0) {
    ldap_outcome outcome;
    outcome.code = LDAP_TIMEOUT;
    outcome.text = "no answer in time";
    return outcome;
  }
  if (kind < 0) return client_error(ld, LDAP_SUCCESS);
  ldap_outcome outcome;
  int code = LDAP_OTHER;
  char *diagnostic = nullptr;
  LDAPControl **controls = nullptr;
  // The last argument, 0, keeps message alive after parsing because a search still has to read its
  // entries; from here on each path must free it or hand it over.
  const int parsed = ldap_parse_result(ld, message, &code, nullptr, &diagnostic, nullptr, &controls, 0);
  if (parsed != LDAP_SUCCESS) {
    // *all stays untouched on this path, as on a time-out, so a caller that set it to null
    // beforehand knows it has nothing to free.
    ldap_msgfree(message);
    return client_error(ld, parsed);
  }
  outcome.code = code;
  if (diagnostic) outcome.text = diagnostic;
  // The policy's answer is optional: without the control, or when it carries no error, locked
  // stays false and policy stays empty whatever the result code is.
  if (LDAPControl *policy = ldap_control_find(LDAP_CONTROL_PASSWORDPOLICYRESPONSE, controls, nullptr)) {
    ber_int_t expire = -1, grace = -1;
    LDAPPasswordPolicyError error = PP_noError;
    if (ldap_parse_passwordpolicy_control(ld, policy, &expire, &grace, &error) == LDAP_SUCCESS &&
        error != PP_noError) {
      outcome.locked = error == PP_accountLocked;
      outcome.policy = ldap_passwordpolicy_err2txt(error);
    }
  }
  ldap_memfree(diagnostic);
  ldap_controls_free(controls);
  if (all)
    *all = message;
  else
    ldap_msgfree(message);
  return outcome;
}

// The request control that asks the directory for its password policy's
// answer; built once per request (libldap keeps no state in it).
struct policy_request {
  // ldctl_iscritical stays 0, so a directory that does not know the control still carries out the
  // request. list points into this same object, so a copied policy_request would refer to the
  // original's control.
  LDAPControl control{};
  LDAPControl *list[2] = {&control, nullptr};
  policy_request() { control.ldctl_oid = const_cast<char *>(LDAP_CONTROL_PASSWORDPOLICYREQUEST); }
};

// Borrows the bytes of text without copying them, so text must outlive the berval.
berval text_berval(const std::string &text) {
  return {static_cast<ber_len_t>(text.size()), const_cast<char *>(text.data())};
}

}  // namespace

// LDAP_TIMEOUT is negative in libldap and so counts as an outage, while LDAP_INVALID_CREDENTIALS
// (49) is an answer about the account. LDAP_OTHER also covers client_error's fallback and an
// outcome left at its default.
bool ldap_outcome_outage(const ldap_outcome &outcome) {
  return outcome.code < 0 || outcome.code == LDAP_BUSY || outcome.code == LDAP_UNAVAILABLE ||
         outcome.code == LDAP_OTHER || outcome.code == LDAP_ADMINLIMIT_EXCEEDED;
}

std::string ldap_outcome_words(const ldap_outcome &outcome) {
  std::string words = ldap_err2string(outcome.code);
  // client_error fills text with the code's own words; the comparison keeps them from appearing
  // twice.
  if (!outcome.text.empty() && outcome.text != words) words += ": " + outcome.text;
  if (!outcome.policy.empty()) words += " (password policy: " + outcome.policy + ")";
  return words;
}

LDAP *ldap_connection_open(const ldap_settings &settings, ldap_clock::time_point deadline, ldap_outcome *outcome) {
  LDAP *ld = nullptr;
  // This only parses the URI and makes the handle. The network is first touched by a request, so
  // the options below are in place before connecting.
  const int made = ldap_initialize(&ld, settings.uri.c_str());
  if (made != LDAP_SUCCESS || !ld) {
    *outcome = client_error(nullptr, made == LDAP_SUCCESS ? LDAP_PARAM_ERROR : made);
    return nullptr;
  }
  const int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  ldap_set_option(ld, LDAP_OPT_RESTART, LDAP_OPT_ON);
  set_time_outs(ld, deadline);
  const bool tls = settings.uri.rfind("ldaps://", 0) == 0 || ldap_settings_wants_starttls(settings);
  if (tls) {
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (!settings.tls_ca_file.empty()) ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, settings.tls_ca_file.c_str());
    const int is_server = 0;
    // The new client context is built from the TLS options set so far, so this call must come
    // after them.
    ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &is_server);
  }
  if (ldap_settings_wants_starttls(settings)) {
    int msgid = -1;
    const int sent = ldap_start_tls(ld, nullptr, nullptr, &msgid);
    ldap_outcome started = sent == LDAP_SUCCESS ? wait_for(ld, msgid, deadline, nullptr) : client_error(ld, sent);
    if (started.code == LDAP_SUCCESS) {
      // The handshake may start only once the directory has agreed to StartTLS, and it must be
      // done before a bind sends a password over this connection.
      const int installed = ldap_install_tls(ld);
      if (installed != LDAP_SUCCESS) started = client_error(ld, installed);
    }
    if (started.code != LDAP_SUCCESS) {
      started.text = "StartTLS failed: " + started.text;
      // A refusal of StartTLS is as much an outage as no answer: the host
      // never goes on without it.
      if (!ldap_outcome_outage(started)) started.code = LDAP_CONNECT_ERROR;
      *outcome = started;
      ldap_unbind_ext(ld, nullptr, nullptr);
      return nullptr;
    }
  }
  // Without StartTLS nothing has been sent yet, so a directory that is down shows up only in the
  // caller's first request.
  return ld;
}

void ldap_connection_close(LDAP *ld) {
  if (ld) ldap_unbind_ext(ld, nullptr, nullptr);
}

ldap_outcome ldap_connection_bind(LDAP *ld, const std::string &dn, const std::string &password,
                                  ldap_clock::time_point deadline) {
  set_time_outs(ld, deadline);
  policy_request request;
  berval secret = text_berval(password);
  int msgid = -1;
  const int sent = ldap_sasl_bind(ld, dn.c_str(), LDAP_SASL_SIMPLE, &secret, request.list, nullptr, &msgid);
  return sent == LDAP_SUCCESS ? wait_for(ld, msgid, deadline, nullptr) : client_error(ld, sent);
}

ldap_outcome ldap_connection_search(LDAP *ld, const std::string &base, const std::string &filter,
                                    ldap_clock::time_point deadline, int *entries, std::string *dn) {
  set_time_outs(ld, deadline);
  *entries = 0;
  dn->clear();
  // Asks for no attributes, since only the entry's DN is wanted. It is a local array because the
  // call takes non-const strings.
  char no_attributes[] = LDAP_NO_ATTRS;
  char *attributes[] = {no_attributes, nullptr};
  timeval left = remaining(deadline);
  int msgid = -1;
  const int sent = ldap_search_ext(ld, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attributes, 1, nullptr,
                                   nullptr, &left, 2, &msgid);
  if (sent != LDAP_SUCCESS) return client_error(ld, sent);
  LDAPMessage *all = nullptr;
  ldap_outcome outcome = wait_for(ld, msgid, deadline, &all);
  // Null means no answer came or it could not be parsed; *entries is still 0 and *dn empty.
  if (!all) return outcome;
  *entries = ldap_count_entries(ld, all);
  if (LDAPMessage *first = ldap_first_entry(ld, all)) {
    if (char *found = ldap_get_dn(ld, first)) {
      dn->assign(found);
      ldap_memfree(found);
    }
  }
  ldap_msgfree(all);
  // More entries than the size limit of 2: the name is not one account.
  if (outcome.code == LDAP_SIZELIMIT_EXCEEDED) {
    // If three entries match, the directory sends two and reports the limit; the caller then sees
    // success with *entries at 2, an ambiguous name and not a failed search. The max keeps it at 2
    // even if fewer entries came along with that code.
    outcome.code = LDAP_SUCCESS;
    *entries = std::max(*entries, 2);
  }
  return outcome;
}

ldap_outcome ldap_connection_passwd(LDAP *ld, const std::string &dn, const char *old_password,
                                    const std::string &new_password, ldap_clock::time_point deadline) {
  set_time_outs(ld, deadline);
  policy_request request;
  berval user = text_berval(dn);
  // A null old_password must not reach strlen, and is passed on below as a null pointer, so the
  // request has no old password at all, not an empty one.
  berval old_secret = {old_password ? static_cast<ber_len_t>(strlen(old_password)) : 0,
                       const_cast<char *>(old_password)};
  berval new_secret = text_berval(new_password);
  int msgid = -1;
  const int sent =
      ldap_passwd(ld, &user, old_password ? &old_secret : nullptr, &new_secret, request.list, nullptr, &msgid);
  return sent == LDAP_SUCCESS ? wait_for(ld, msgid, deadline, nullptr) : client_error(ld, sent);
}

ldap_outcome ldap_connection_ping(LDAP *ld, ldap_clock::time_point deadline) {
  set_time_outs(ld, deadline);
  char no_attributes[] = LDAP_NO_ATTRS;
  char *attributes[] = {no_attributes, nullptr};
  timeval left = remaining(deadline);
  int msgid = -1;
  // Asks for one entry without attributes, the cheapest request that needs a reply. A refusal also
  // proves that the directory answers, so judge the outcome by ldap_outcome_outage.
  const int sent = ldap_search_ext(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 1, nullptr, nullptr,
                                   &left, 1, &msgid);
  return sent == LDAP_SUCCESS ? wait_for(ld, msgid, deadline, nullptr) : client_error(ld, sent);
}
