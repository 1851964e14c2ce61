#include "host/accounts/account_backend.h"

#include <chrono>
#include <thread>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "host/accounts/hashing/password_hash.h"

namespace {
// A stored text that no password can match, which locks the account.
bool locks_account(const std::string &stored) { return stored.empty() || stored[0] == '*' || stored[0] == '!'; }

// The refusal of a password that does not match stored.
void refuse_password(const std::string &stored) {
  account_reason_default(locks_account(stored) ? account_refusal::locked : account_refusal::wrong_password);
}
}  // namespace

int hash_store_backend::check(const char *, const std::string &stored, const char *password) {
  if (password_hash_matches(password, stored)) return 1;
  refuse_password(stored);
  return 0;
}

int hash_store_backend::change(const char *name, const std::string &stored, const char *current,
                               const char *new_password) {
  if (current && !password_hash_matches(current, stored)) {
    refuse_password(stored);
    return 0;
  }
  // A change the user asked for keeps the line's scheme family where that
  // is configured; an upgrade (no current password: the host replaces a
  // weak hash at a right login) always takes the configured scheme, or the
  // hash would stay weak and be rewritten at every login.
  std::string replacement;
  const bool hashed = current ? password_hash_new_like(stored, new_password, replacement)
                              : password_hash_new(new_password, replacement);
  if (!hashed) {
    account_reason_set(account_refusal::fault, "the new password could not be hashed");
    return 0;
  }
  return store(name, &stored, replacement);
}

int hash_store_backend::set(const char *name, const char *password) {
  std::string replacement;
  if (!password_hash_new(password, replacement)) {
    account_reason_set(account_refusal::fault, "the new password could not be hashed");
    return 0;
  }
  return store(name, nullptr, replacement) == 1 ? 1 : 0;
}

int account_backend::reachable() {
  const int answer = probe();
  if (answer == reachability_unchanged) return reachability();
  reachability_note(answer);
  return answer;
}

void reachability_watch_start(account_backend &backend) {
  std::thread([&backend] {
    const auto period = std::chrono::milliseconds(reachability_watch_period_ms);
    int was = backend.reachability();
    for (int now; (now = backend.reachable()) >= 0; was = now) {
      // What the watch itself finds reaches the operator, with its reason:
      // no session may be asking at the time.
      if (was == 1 && now == 0)
        accounts_report("the accounts' server stopped answering the status check: %s",
                        account_reason_words(account_reason_current()).c_str());
      else if (was == 0 && now == 1)
        accounts_report("the accounts' server answers the status check again");
      std::this_thread::sleep_for(period);
    }
  }).detach();
}
