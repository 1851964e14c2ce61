#include "host/accounts/accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/accounts/account_block.h"
#include "host/accounts/account_file.h"
#include "host/accounts/account_file_lock.h"
#include "host/accounts/account_names.h"
#include "host/accounts/account_reason.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/file/lookup_handoff.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/password_hash.h"
#include "host/accounts/password_policy.h"

namespace {

std::atomic<accounts_report_fn> report_sink{nullptr};
std::atomic<accounts_outage_fn> outage_sink{nullptr};
std::atomic<bool> in_outage{false};

// Notes what asking the back end came to: an outage, or an answer. Only a
// change between the two is reported, by the one thread that made it.
void note_outage(bool outage) {
  if (in_outage.load(std::memory_order_relaxed) == outage || in_outage.exchange(outage) == outage) return;
  if (const accounts_outage_fn sink = outage_sink.load()) sink(outage);
}

// The front's result for what the back end answered: -1 noted as an
// outage, anything else as the back end answering.
int noted(int answer) {
  note_outage(answer == -1);
  return answer;
}

// A change whose stored hash was replaced by someone else between its check
// and its write is checked again; this bounds how often.
constexpr int change_attempts = 3;

bool usable_base_dir(const char *base_dir) { return base_dir && base_dir[0]; }

// Runs job on a worker with a fresh reason there, and makes the reason the
// job left the calling thread's. A job that never ran leaves the reason
// why; kind is what a job that answered without one is taken to mean.
template <typename F>
bool run_with_reason(F &&job, account_refusal kind_without_reason) {
  account_reason reason;
  const bool ran = hash_pool_call([&] {
    account_reason_clear();
    job();
    reason = account_reason_current();
    account_reason_clear();
  });
  if (!ran)
    reason = {account_refusal::fault,
              "the account threads were busy until the request's time-out (" + std::to_string(hash_pool_waiting()) +
                  " requests waiting)"};
  if (ran && reason.kind == account_refusal::none) reason.kind = kind_without_reason;
  account_reason_put(reason);
  return ran;
}

}  // namespace

int accounts_lookup_in(account_backend &backend, const char *name, char *user_name256, void *account256) {
  int result = 0;
  const bool ran = run_with_reason(
      [&] {
        std::string stored;
        const lookup_purpose_scope handing_over(lookup_purpose::before_check);
        result = account_name_valid(name) ? noted(backend.lookup(name, &stored)) : 0;
        // A caller stops at a name that is not found; that refusal must cost
        // what checking a wrong password of a real account costs. An outage
        // tells nothing about the name, and costs no hash while it lasts.
        if (result == 0) {
          account_reason_default(account_refusal::unknown_account);
          password_hash_spend("");
        }
        explicit_bzero(stored.data(), stored.size());
      },
      account_refusal::none);
  if (!ran) return noted(-1);
  if (result != 1) return result;
  std::memcpy(user_name256, name, std::strlen(name) + 1);  // at most 255 bytes, checked above
  account_block_clear(account256);
  return 1;
}

int accounts_check_in(account_backend &backend, const char *user, void *account256, const char *password) {
  int result = 0;
  const bool ran = run_with_reason(
      [&] {
        std::string stored;
        const lookup_purpose_scope taking_over(lookup_purpose::for_check);
        const int found = password && account_name_valid(user) ? noted(backend.lookup(user, &stored)) : 0;
        if (found == -1) {
          result = -1;
          return;
        }
        if (found != 1) {
          account_reason_default(account_refusal::unknown_account);
          password_hash_spend(password ? password : "");
          return;
        }
        const int checked = noted(backend.check(user, stored, password));
        result = checked == -1 ? -1 : checked == 1;
        if (result == 0) account_reason_default(account_refusal::wrong_password);
        // A weak stored hash gives way to one of the configured scheme; the
        // proof below is then for the old one, so a change hashes again.
        if (result == 1 && password_hash_wants_upgrade(stored) && dynamic_cast<hash_store_backend *>(&backend))
          backend.change(user, stored, nullptr, password);
        if (result == 1) account_reason_clear();  // an upgrade that failed refuses nothing
        if (result == 1 && account256) account_block_prove(account256, user, stored, password);
        explicit_bzero(stored.data(), stored.size());
      },
      account_refusal::none);
  return ran ? result : noted(-1);
}

int accounts_change_in(account_backend &backend, const char *user, void *account256, const char *new_password,
                       const char *current_password) {
  if (!account_name_valid(user)) {
    account_reason_put({account_refusal::unknown_account, {}});
    return 0;
  }
  if (!new_password || !new_password[0] || !current_password) {
    account_reason_put({account_refusal::fault, "the new password is empty"});
    return 0;
  }
  // Judged before any hashing; PAM judges new passwords in its own modules.
  if (dynamic_cast<hash_store_backend *>(&backend) &&
      !password_policy_allows(password_policy_current(), new_password, current_password))
    return 0;
  int result = 0;
  const bool ran = run_with_reason(
      [&] {
        for (int attempt = 0; attempt < change_attempts; ++attempt) {
          std::string stored;
          const int found = noted(backend.lookup(user, &stored));
          if (found != 1) {
            result = found == -1 ? -1 : 0;
            if (found == 0) account_reason_default(account_refusal::unknown_account);
            return;
          }
          // The proof names the stored hash it was made for: once another change
          // has replaced that hash, the current password is hashed again.
          const bool proven =
              account256 && !stored.empty() && account_block_proves(account256, user, stored, current_password);
          const int changed = noted(backend.change(user, stored, proven ? nullptr : current_password, new_password));
          if (changed != 2) {
            result = changed == -1 ? -1 : changed == 1;
            if (result == 1) account_reason_clear();
            return;
          }
          account_reason_clear();  // stale: the next attempt gives its own reason
        }
        account_reason_set(account_refusal::fault, "the account was changed by others %d times during the change",
                           change_attempts);
      },
      account_refusal::fault);
  return ran ? result : noted(-1);
}

int accounts_set_in(account_backend &backend, const char *user, const char *password) {
  if (!account_name_valid(user) || !password || !password[0]) return 0;
  int result = 0;
  const bool ran = run_with_reason([&] { result = backend.set(user, password) == 1; }, account_refusal::fault);
  return ran ? result : 0;
}

int accounts_lookup(const char *base_dir, const char *name, char *user_name256, void *account256) {
  if (!usable_base_dir(base_dir)) return 0;
  return accounts_lookup_in(*file_backend_open(account_file_path(base_dir)), name, user_name256, account256);
}

int accounts_check(const char *base_dir, const char *user, const char *password) {
  if (!usable_base_dir(base_dir)) return 0;
  return accounts_check_in(*file_backend_open(account_file_path(base_dir)), user, nullptr, password);
}

int accounts_change(const char *base_dir, const char *user, const char *new_password, const char *current_password) {
  if (!usable_base_dir(base_dir)) return 0;
  return accounts_change_in(*file_backend_open(account_file_path(base_dir)), user, nullptr, new_password,
                            current_password);
}

int accounts_set(const char *base_dir, const char *user, const char *password) {
  if (!usable_base_dir(base_dir)) return 0;
  return accounts_set_in(*file_backend_open(account_file_path(base_dir)), user, password);
}

void accounts_set_lock_wait_ms(int ms) { file_backend_set_lock_wait_ms(ms); }

void accounts_set_report(accounts_report_fn sink) { report_sink.store(sink); }

void accounts_set_outage_report(accounts_outage_fn sink) { outage_sink.store(sink); }

void accounts_report(const char *format, ...) {
  const accounts_report_fn sink = report_sink.load();
  if (!sink) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(text);
}

int accounts_remove_leftovers(const char *base_dir) {
  if (!usable_base_dir(base_dir)) return -1;
  return accounts_remove_leftovers_of(account_file_path(base_dir));
}

int accounts_remove_leftovers_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Under the writers' lock, so that no writer of another process loses the
  // temporary file it is writing; without an account file there is no
  // writer that could be half way.
  account_file_lock lock;
  if (!lock.acquire(path, false, file_backend_lock_wait_ms()) && ::access(path.c_str(), F_OK) == 0) return -1;
  const int removed = account_file_remove_temporaries(dir.c_str(), name, ::geteuid());
  if (removed < 0) return -1;
  // A backup's own half-made copies; a complete backup stays, for whoever
  // must judge a write in place that a crash cut short.
  const int of_backup = account_file_remove_temporaries(dir.c_str(), name + ".old", ::geteuid());
  const std::string backup = account_file_backup_path(path);
  struct stat st;
  if (::lstat(backup.c_str(), &st) == 0)
    accounts_report("%s exists: a write of %s in place did not end; compare the two, then remove it (until then "
                    "changes that write the file in place are refused)",
                    backup.c_str(), path.c_str());
  return removed + (of_backup > 0 ? of_backup : 0);
}
