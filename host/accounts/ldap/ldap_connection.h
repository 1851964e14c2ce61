// One connection to the directory through libldap, every step bounded by a
// deadline: open (protocol 3, no referrals chased, the transport's security
// set up), a simple bind, a search for one entry, the Password Modify
// extended operation. Each answers an ldap_outcome; none ever waits past
// its deadline (a directory that does not answer gives LDAP_TIMEOUT, and
// the connection must then be closed, not used again).
#pragma once

#include <ldap.h>

#include <chrono>
#include <string>

#include "host/accounts/ldap/ldap_settings.h"

using ldap_clock = std::chrono::steady_clock;

struct ldap_outcome {
  int code = LDAP_OTHER;  // the directory's result code, or libldap's (negative) error
  std::string text;       // the directory's diagnostic text, or libldap's words
  bool locked = false;    // the directory's password policy says the account is locked
  std::string policy;     // the password policy's own error, in its words ("" none)
};

// Whether an outcome says the directory could not be asked (no connection,
// no answer in time, the directory busy or unavailable), as opposed to an
// answer about the account.
bool ldap_outcome_outage(const ldap_outcome &outcome);

// Words for the log: the result code's name, the diagnostic and the
// policy's error, never a password.
std::string ldap_outcome_words(const ldap_outcome &outcome);

// A new connection, upgraded by StartTLS when the settings want it. Null
// with *outcome saying why.
LDAP *ldap_connection_open(const ldap_settings &settings, ldap_clock::time_point deadline, ldap_outcome *outcome);
void ldap_connection_close(LDAP *ld);

// A simple bind as dn with password (never empty: the caller refuses an
// empty one, which would be an unauthenticated bind), asking for the
// password policy's answer.
ldap_outcome ldap_connection_bind(LDAP *ld, const std::string &dn, const std::string &password,
                                  ldap_clock::time_point deadline);

// Searches the subtree at base for filter. *entries says how many entries
// matched (at most 2 are asked for); *dn is the first one's DN.
ldap_outcome ldap_connection_search(LDAP *ld, const std::string &base, const std::string &filter,
                                    ldap_clock::time_point deadline, int *entries, std::string *dn);

// The Password Modify extended operation for the entry dn: old_password
// null sets the password without the old one (an administrator's change).
ldap_outcome ldap_connection_passwd(LDAP *ld, const std::string &dn, const char *old_password,
                                    const std::string &new_password, ldap_clock::time_point deadline);

// A base search of the root DSE: whether the directory answers at all.
ldap_outcome ldap_connection_ping(LDAP *ld, ldap_clock::time_point deadline);
