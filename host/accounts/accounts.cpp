#include "host/accounts/accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/accounts/account_file.h"
#include "host/accounts/account_file_lock.h"
#include "host/accounts/account_names.h"
#include "host/accounts/password_hash.h"

namespace {

std::atomic<int> lock_wait_ms{5000};
std::atomic<accounts_report_fn> report_sink{nullptr};

// Hands a formatted text to the report sink, if one is set.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...) {
  const accounts_report_fn sink = report_sink.load();
  if (!sink) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(text);
}

// A change whose account line was rewritten by someone else between its
// check and its lock is checked again; this bounds how often.
constexpr int change_attempts = 3;

enum class write_result { written, stale, failed };

// Under the writers' lock: re-reads the file and puts new_hash on the
// account's line. With expected_hash, the line must still hold exactly that
// hash (else stale, nothing written); without it, a missing account is
// appended.
write_result write_hash(const char *base_dir, const std::string &path, const char *user,
                        const std::string *expected_hash, const std::string &new_hash) {
  account_file_lock lock;
  if (!lock.acquire(path, expected_hash == nullptr, lock_wait_ms.load())) return write_result::failed;
  // Write permission taken away means the operator froze the file; rename
  // would replace it regardless, so honour the mode bit explicitly.
  if (!(lock.mode() & S_IWUSR)) return write_result::failed;
  std::string text;
  if (account_file_read_fd(lock.fd(), text) != 1) return write_result::failed;
  account_entry entry;
  const bool found = account_file_find(text, user, &entry);
  if (expected_hash) {
    if (!found) return write_result::failed;
    if (account_entry_hash(text, entry) != *expected_hash) return write_result::stale;
  }
  const std::string updated =
      found ? account_file_with_hash(text, entry, new_hash) : account_file_with_account(text, user, new_hash);
  const int replaced = account_file_replace(base_dir, path, updated, lock.mode());
  if (replaced == 2) report("the account file %s was changed, but its directory could not be synced", path.c_str());
  return replaced ? write_result::written : write_result::failed;
}

bool usable_base_dir(const char *base_dir) { return base_dir && base_dir[0]; }

}  // namespace

namespace {

int find_account(const char *base_dir, const char *name, char *user_name256, void *account256) {
  if (!usable_base_dir(base_dir) || !account_name_valid(name)) return 0;
  std::string text;
  const int read = account_file_read(account_file_path(base_dir), text);
  if (read != 1) return read;
  account_entry entry;
  if (!account_file_find(text, name, &entry)) return 0;
  const size_t length = std::strlen(name);  // at most 255, checked above
  std::memcpy(user_name256, name, length + 1);
  std::memset(account256, 0, 256);
  std::memcpy(account256, name, length);
  return 1;
}

}  // namespace

int accounts_lookup(const char *base_dir, const char *name, char *user_name256, void *account256) {
  const int found = find_account(base_dir, name, user_name256, account256);
  // A caller stops at a name that is not found; that refusal must cost
  // what checking a wrong password of a real account costs.
  if (found != 1) password_hash_spend("");
  return found;
}

int accounts_check(const char *base_dir, const char *user, const char *password) {
  std::string text;
  account_entry entry;
  if (!usable_base_dir(base_dir) || !account_name_valid(user) || !password ||
      account_file_read(account_file_path(base_dir), text) != 1 || !account_file_find(text, user, &entry)) {
    password_hash_spend(password);
    return 0;
  }
  return password_hash_matches(password, account_entry_hash(text, entry)) ? 1 : 0;
}

int accounts_change(const char *base_dir, const char *user, const char *new_password, const char *current_password) {
  if (!usable_base_dir(base_dir) || !account_name_valid(user) || !new_password || !new_password[0] ||
      !current_password)
    return 0;
  const std::string path = account_file_path(base_dir);
  for (int attempt = 0; attempt < change_attempts; ++attempt) {
    std::string text;
    if (account_file_read(path, text) != 1) return 0;
    account_entry entry;
    if (!account_file_find(text, user, &entry)) return 0;
    const std::string checked_hash(account_entry_hash(text, entry));
    if (!password_hash_matches(current_password, checked_hash)) return 0;
    std::string new_hash;
    if (!password_hash_new(new_password, new_hash)) return 0;
    switch (write_hash(base_dir, path, user, &checked_hash, new_hash)) {
      case write_result::written:
        return 1;
      case write_result::failed:
        return 0;
      case write_result::stale:
        break;
    }
  }
  return 0;
}

int accounts_set(const char *base_dir, const char *user, const char *password) {
  if (!usable_base_dir(base_dir) || !account_name_valid(user) || !password || !password[0]) return 0;
  std::string new_hash;
  if (!password_hash_new(password, new_hash)) return 0;
  return write_hash(base_dir, account_file_path(base_dir), user, nullptr, new_hash) == write_result::written;
}

void accounts_set_lock_wait_ms(int ms) { lock_wait_ms.store(ms < 1 ? 1 : ms); }

void accounts_set_report(accounts_report_fn sink) { report_sink.store(sink); }

int accounts_remove_leftovers(const char *base_dir) {
  if (!usable_base_dir(base_dir)) return -1;
  // Under the writers' lock, so that no writer of another process loses the
  // temporary file it is writing; without an account file there is no lock
  // and no writer that could be half way.
  account_file_lock lock;
  const std::string path = account_file_path(base_dir);
  if (!lock.acquire(path, false, lock_wait_ms.load()) && ::access(path.c_str(), F_OK) == 0) return -1;
  return account_file_remove_temporaries(base_dir, accounts_file_name);
}
