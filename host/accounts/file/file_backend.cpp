#include "host/accounts/file/file_backend.h"

#include <sys/stat.h>

#include <atomic>

#include "host/accounts/account_file.h"
#include "host/accounts/account_file_lock.h"
#include "host/accounts/accounts.h"

namespace {

std::atomic<int> lock_wait_ms{5000};

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class file_backend : public hash_store_backend {
 public:
  explicit file_backend(std::string path) : path_(std::move(path)), dir_(directory_of(path_)) {}

  int lookup(const char *name, std::string *stored) override {
    std::string text;
    const int read = account_file_read(path_, text);
    if (read != 1) return read;
    account_entry entry;
    if (!account_file_find(text, name, &entry)) return 0;
    stored->assign(account_entry_hash(text, entry));
    return 1;
  }

 protected:
  // Under the writers' lock: re-reads the file and puts replacement on the
  // account's line, every other byte kept.
  int store(const char *name, const std::string *expected, const std::string &replacement) override {
    account_file_lock lock;
    if (!lock.acquire(path_, expected == nullptr, lock_wait_ms.load())) return 0;
    // Write permission taken away means the operator froze the file; rename
    // would replace it regardless, so honour the mode bit explicitly.
    if (!(lock.mode() & S_IWUSR)) return 0;
    std::string text;
    if (account_file_read_fd(lock.fd(), text) != 1) return 0;
    account_entry entry;
    const bool found = account_file_find(text, name, &entry);
    if (expected) {
      if (!found) return 0;
      if (account_entry_hash(text, entry) != *expected) return 2;
    }
    const std::string updated = found ? account_file_with_hash(text, entry, replacement)
                                      : account_file_with_account(text, name, replacement);
    const int replaced = account_file_replace(dir_.c_str(), path_, updated, lock.mode(), lock.owner(), lock.group());
    if (replaced == 2)
      accounts_report("the account file %s was changed, but its directory could not be synced", path_.c_str());
    return replaced ? 1 : 0;
  }

 private:
  const std::string path_;
  const std::string dir_;
};

}  // namespace

std::unique_ptr<account_backend> file_backend_open(const std::string &path) {
  return std::make_unique<file_backend>(path);
}

void file_backend_set_lock_wait_ms(int ms) { lock_wait_ms.store(ms < 1 ? 1 : ms); }
int file_backend_lock_wait_ms() { return lock_wait_ms.load(); }
