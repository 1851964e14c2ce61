#include "host/accounts/ldap/ldap_backend.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>

#include "host/accounts/account_reason.h"
#include "host/accounts/account_request.h"
#include "host/accounts/accounts.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/ldap/ldap_connection.h"
#include "host/accounts/ldap/ldap_escape.h"
#include "host/accounts/ldap/ldap_pool.h"

namespace {

// Where the entry of a name was looked for, and whether it is there.
struct entry_found {
  int found = 0;   // 1 one entry, 0 none or several, -1 the directory could not be asked
  std::string dn;  // the entry's DN; for none, a DN that no entry has
};

// Changes of accounts whose names fall in one of count groups, one at a
// time; a change waits for its turn no later than its deadline.
struct change_turns {
  static constexpr size_t count = 64;
  std::mutex lock;
  std::condition_variable freed;
  bool busy[count] = {};
};

// A turn of group taken for the guard's life (taken false: the deadline
// passed first).
struct change_turn {
  change_turn(change_turns &turns, size_t group, ldap_clock::time_point deadline) : turns_(turns), group_(group) {
    std::unique_lock<std::mutex> guard(turns_.lock);
    taken = turns_.freed.wait_until(guard, deadline, [&] { return !turns_.busy[group_]; });
    if (taken) turns_.busy[group_] = true;
  }
  ~change_turn() {
    if (!taken) return;
    {
      std::lock_guard<std::mutex> guard(turns_.lock);
      turns_.busy[group_] = false;
    }
    turns_.freed.notify_all();
  }
  change_turn(const change_turn &) = delete;
  change_turn &operator=(const change_turn &) = delete;
  bool taken = false;

 private:
  change_turns &turns_;
  const size_t group_;
};

void outage_reason(const char *what, const ldap_outcome &outcome) {
  account_reason_set(account_refusal::fault, "%s: %s", what, ldap_outcome_words(outcome).c_str());
}

class ldap_backend : public account_backend {
 public:
  ldap_backend(const ldap_settings &settings, const std::string &bind_password, int timeout_ms)
      : settings_(settings),
        filter_(settings.search_filter.empty() ? ldap_default_search_filter : settings.search_filter),
        absent_dn_("cn=halvern-no-such-entry," + settings.search_base),
        timeout_(timeout_ms),
        users_(settings, "", "", hash_pool_workers() + 1),
        searches_(settings, settings.bind_dn, bind_password, hash_pool_workers() + 1) {}

  // Every name is "found": the check decides (see ldap_backend.h).
  int lookup(const char *, std::string *stored) override {
    stored->clear();
    return 1;
  }

  int check(const char *name, const std::string &, const char *password) override {
    if (!password || !password[0]) {
      account_reason_set(account_refusal::wrong_password, "an empty password is refused before any bind");
      return 0;
    }
    const auto deadline = request_deadline();
    const entry_found entry = find(name, deadline);
    if (entry.found < 0) return -1;
    ldap_outcome outcome;
    const bool answered = on_connection(users_, deadline, [&](LDAP *ld, bool *) {
      return outcome = ldap_connection_bind(ld, entry.dn, password, deadline);
    });
    if (!answered) return -1;
    return bind_verdict(entry, outcome);
  }

  // The directory judges the new password; changes of one account queue
  // here, so that of two sessions of this host changing it from the same
  // password only the first wins. The wait in the queue is part of the
  // request's time.
  int change(const char *name, const std::string &, const char *current, const char *new_password) override {
    if (!current || !current[0]) {
      account_reason_set(account_refusal::wrong_password, "an empty password is refused before any bind");
      return 0;
    }
    const auto deadline = request_deadline();
    const change_turn turn(changes_, std::hash<std::string_view>()(name) % change_turns::count, deadline);
    if (!turn.taken) {
      account_reason_set(account_refusal::fault, "another change of the account did not end within the time-out");
      return -1;
    }
    const entry_found entry = find(name, deadline);
    if (entry.found < 0) return -1;
    ldap_outcome bound, changed;
    bool bound_ok = false;
    const bool answered = on_connection(users_, deadline, [&](LDAP *ld, bool *retry_safe) {
      bound = ldap_connection_bind(ld, entry.dn, current, deadline);
      bound_ok = bound.code == LDAP_SUCCESS && entry.found == 1;
      if (!bound_ok) return bound;
      *retry_safe = false;  // the change may have reached the directory
      return changed = ldap_connection_passwd(ld, entry.dn, current, new_password, deadline);
    });
    if (!answered) return -1;
    if (!bound_ok) return bind_verdict(entry, bound);
    return change_verdict(changed);
  }

  int set(const char *name, const char *password) override {
    if (settings_.bind_dn.empty()) {
      account_reason_set(account_refusal::fault,
                         "setting a password in the directory needs LDAP_BIND_DN, an administrator's DN allowed to "
                         "change passwords (and LDAP_BIND_PASSWORD_FILE)");
      return 0;
    }
    const auto deadline = request_deadline();
    const entry_found entry = find(name, deadline);
    if (entry.found != 1) {
      if (entry.found == 0) account_reason_set(account_refusal::unknown_account, "no entry for the name in the directory");
      return 0;
    }
    ldap_outcome changed;
    const bool answered = on_connection(searches_, deadline, [&](LDAP *ld, bool *) {
      return changed = ldap_connection_passwd(ld, entry.dn, nullptr, password, deadline);
    });
    return answered && change_verdict(changed) == 1 ? 1 : 0;
  }

  // Asked by the reachability watch, which is not to fall far behind: a
  // directory that does not answer within a second is unreachable,
  // whatever the time-out of account requests. With a search, asked on a
  // search connection, so that a refused LDAP_BIND_DN shows.
  int probe() override {
    constexpr int probe_ms = 1000;
    const auto deadline = std::min(request_deadline(), ldap_clock::now() + std::chrono::milliseconds(probe_ms));
    ldap_outcome outcome;
    ldap_pool &pool = settings_.user_dn.empty() ? searches_ : users_;
    const bool answered = on_connection(pool, deadline, [&](LDAP *ld, bool *) {
      return outcome = ldap_connection_ping(ld, deadline);
    });
    if (!answered) return 0;
    if (outcome.code != LDAP_SUCCESS) {
      outage_reason("the directory answered the status check with a refusal", outcome);
      return 0;
    }
    return 1;
  }

 private:
  ldap_clock::time_point request_deadline() const {
    return std::min(ldap_clock::now() + std::chrono::milliseconds(timeout_), account_request_current().deadline);
  }

  // The entry of name: the template's DN as it stands (the bind tells
  // whether it exists), or the one entry the search finds.
  entry_found find(const char *name, ldap_clock::time_point deadline) {
    entry_found entry;
    if (!settings_.user_dn.empty()) {
      entry.found = 1;
      entry.dn = ldap_pattern_filled(settings_.user_dn, ldap_dn_value_escaped(name));
      return entry;
    }
    const std::string filter = ldap_pattern_filled(filter_, ldap_filter_value_escaped(name));
    int entries = 0;
    ldap_outcome outcome;
    const bool answered = on_connection(searches_, deadline, [&](LDAP *ld, bool *) {
      return outcome = ldap_connection_search(ld, settings_.search_base, filter, deadline, &entries, &entry.dn);
    });
    if (!answered) {
      entry.found = -1;
      return entry;
    }
    // A search the directory refused (a bad base, say) finds nothing; that
    // costs the same bind as an unknown name below, and the operator hears
    // the directory's words once for each kind of refusal. An entry whose
    // DN could not be read is no entry: a bind with an empty DN is
    // anonymous, and would succeed.
    if (outcome.code != LDAP_SUCCESS && refused_search_told_.exchange(outcome.code) != outcome.code)
      accounts_report("the directory refused the search under LDAP_SEARCH_BASE %s: %s", settings_.search_base.c_str(),
                      ldap_outcome_words(outcome).c_str());
    entry.found = outcome.code == LDAP_SUCCESS && entries == 1 && !entry.dn.empty() ? 1 : 0;
    if (entry.found == 0) entry.dn = absent_dn_;
    return entry;
  }

  // Runs job on a connection from pool. A reused connection may have been
  // broken since its last use (the directory restarted): then job runs once
  // more on a new connection, as long as it says that is safe. False, with
  // the reason set, when the directory could not be asked; the connection
  // is then closed.
  bool on_connection(ldap_pool &pool, ldap_clock::time_point deadline,
                     const std::function<ldap_outcome(LDAP *, bool *)> &job) {
    ldap_outcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool reused = false;
      LDAP *ld = pool.take(deadline, attempt == 0, &reused, &outcome);
      if (!ld) break;
      bool retry_safe = true;
      outcome = job(ld, &retry_safe);
      const bool outage = ldap_outcome_outage(outcome);
      pool.give_back(ld, !outage);
      if (!outage) {
        reachability_note(1);
        return true;
      }
      // An operation the directory did not answer tells the status at once;
      // a connection that could not be had (the pool may only be busy) is
      // left to the next probe.
      reachability_note(0);
      if (!(reused && retry_safe && outcome.code == LDAP_SERVER_DOWN)) break;
    }
    outage_reason("the directory could not be asked", outcome);
    return false;
  }

  // The answer to a user's bind: 1 accepted, 0 refused with the reason.
  static int bind_verdict(const entry_found &entry, const ldap_outcome &outcome) {
    if (entry.found == 1 && outcome.code == LDAP_SUCCESS) return 1;
    if (entry.found != 1)
      account_reason_set(account_refusal::unknown_account, "no entry for the name in the directory");
    else if (outcome.locked)
      account_reason_set(account_refusal::locked, "the directory refused the bind: %s",
                         ldap_outcome_words(outcome).c_str());
    else
      account_reason_set(account_refusal::wrong_password, "the directory refused the bind as %s: %s",
                         entry.dn.c_str(), ldap_outcome_words(outcome).c_str());
    return 0;
  }

  // The answer to a Password Modify operation: 1 changed, 0 refused with
  // the directory's words (its password policy's, for a weak password).
  static int change_verdict(const ldap_outcome &outcome) {
    if (outcome.code == LDAP_SUCCESS) return 1;
    const bool policy = outcome.code == LDAP_CONSTRAINT_VIOLATION || !outcome.policy.empty();
    account_reason_set(policy ? account_refusal::weak_password : account_refusal::fault,
                       "the directory refused the new password: %s", ldap_outcome_words(outcome).c_str());
    return 0;
  }

  change_turns changes_;
  const ldap_settings settings_;
  const std::string filter_;
  const std::string absent_dn_;
  const int timeout_;
  std::atomic<int> refused_search_told_{LDAP_SUCCESS};  // the last refusal of a search the operator heard of
  ldap_pool users_;     // users' binds, never a search
  ldap_pool searches_;  // bound as LDAP_BIND_DN: searches and passwd
};

}  // namespace

std::unique_ptr<account_backend> ldap_backend_open(const ldap_settings &settings, int timeout_ms, std::string *error) {
  if (!ldap_settings_check(settings, error)) return nullptr;
  std::string password;
  if (!settings.bind_dn.empty() && !ldap_settings_read_password(settings.bind_password_file, &password, error))
    return nullptr;
  // libldap sets up its process-wide defaults on first use: once here,
  // before the account threads use it at once.
  int version = 0;
  ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
  auto backend = std::make_unique<ldap_backend>(settings, password, timeout_ms);
  explicit_bzero(password.data(), password.size());
  return backend;
}
