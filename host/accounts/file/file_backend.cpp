#include "host/accounts/file/file_backend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/account_file_lock.h"
#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/account_index.h"
#include "host/accounts/file/lookup_handoff.h"
#include "platform/posix/file_replace.h"

namespace {

std::atomic<int> lock_wait_ms{5000};

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

using clock_type = std::chrono::steady_clock;

// One change waiting to be written: what store was asked, by when the
// writers' lock must be had for it, and its answer.
struct pending_store {
  const char *name;
  const std::string *expected;
  const std::string *replacement;
  clock_type::time_point deadline;
  int result = 0;
  account_reason reason;  // why, when result is 0
  bool done = false;
};

class file_backend : public hash_store_backend {
 public:
  file_backend(std::string path, bool missing_is_outage)
      : path_(std::move(path)), dir_(directory_of(path_)), missing_is_outage_(missing_is_outage) {}

  // Answered from the index of the file (account_index.h). A check's
  // look-up takes what lookup_user's found a moment before, while the file
  // is still that version (lookup_handoff.h): a known name then costs one
  // probe of the index, or one read of a file just written, as an unknown
  // one does.
  int lookup(const char *name, std::string *stored) override {
    const lookup_purpose purpose = lookup_purpose_now();
    account_file_version version;
    if (purpose == lookup_purpose::for_check && account_file_version_of(path_, &version) == 1 &&
        handoff_.take(name, version, stored))
      return 1;
    bool found = false;
    const int read = index_.find(name, stored, &version, &found);
    if (read == -1 || (read == 0 && missing_is_outage_)) {
      account_reason_set_errno("read", path_, read == 0 ? ENOENT : errno);
      return -1;
    }
    if (read != 1 || !found) return 0;
    if (purpose == lookup_purpose::before_check) handoff_.put(name, *stored, version);
    return 1;
  }

 protected:
  // Changes are written in groups: the first writer takes every change
  // that is waiting and makes one rewrite (and one pair of syncs) of them
  // all, while the changes that arrive meanwhile wait for the next group.
  // A rewrite costs milliseconds on a busy machine, a hash tens of them:
  // one rewrite per change would make the file, not the hashing, the limit.
  // Each change still answers only once its group is durably in place.
  int store(const char *name, const std::string *expected, const std::string &replacement) override {
    pending_store mine{name, expected, &replacement,
                       clock_type::now() + std::chrono::milliseconds(lock_wait_ms.load())};
    std::unique_lock<std::mutex> guard(queue_lock_);
    waiting_.push_back(&mine);
    written_.wait(guard, [&] { return mine.done || !writing_; });
    if (mine.done) return answer(mine);
    writing_ = true;
    std::vector<pending_store *> group;
    group.swap(waiting_);
    guard.unlock();
    write_group(group);
    guard.lock();
    for (pending_store *p : group) p->done = true;
    writing_ = false;
    written_.notify_all();
    return answer(mine);
  }

 private:
  // Under the writers' lock, waited for no longer than the group's oldest
  // change may wait (so that a change queued behind a group that waited in
  // vain is still refused within the lock wait): re-reads the file,
  // applies the changes in the order they came (each a compare-and-set of its account's hash, so the
  // second of two changes of one account in a group is stale), and puts the
  // new text in place, every other byte kept.
  void write_group(const std::vector<pending_store *> &group) {
    bool creates = false;
    clock_type::time_point deadline = group.front()->deadline;
    for (const pending_store *p : group) {
      creates |= p->expected == nullptr;
      deadline = std::min(deadline, p->deadline);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    const int wait = static_cast<int>(std::max<long long>(left, 0));
    account_file_lock lock;
    if (!lock.acquire(path_, creates, wait)) {
      if (lock.error() == ETIMEDOUT)
        account_reason_set(account_refusal::fault, "the lock on %s was held by another writer for %d ms",
                           path_.c_str(), wait);
      else
        account_reason_set_errno("lock", account_file_lock_path(path_), lock.error());
      return fail(group);
    }
    // Write permission taken away means the operator froze the file; rename
    // would replace it regardless, so honour the mode bit explicitly.
    if (!(lock.mode() & S_IWUSR)) {
      account_reason_set(account_refusal::fault, "%s has no write permission for its owner", path_.c_str());
      return fail(group);
    }
    std::string text;
    if (account_file_read_fd(lock.fd(), text) != 1) {
      account_reason_set_errno("read", path_, errno);
      return fail(group);
    }
    // A file with other names is written in place, so that every name
    // keeps seeing it, and so is one whose rename the kernel refused once
    // (no temporary copy is made and thrown away each time); only then is
    // its earlier text needed.
    const bool in_place = lock.links() > 1 || rename_refused_.load();
    const std::string before = in_place ? text : std::string();
    bool changed = false;
    for (pending_store *p : group) {
      p->result = apply(text, *p);
      if (p->result == 0) p->reason = {account_refusal::unknown_account, {}};
      changed |= p->result == 1;
    }
    if (!changed) return;
    int replaced = in_place ? account_file_write_in_place(dir_.c_str(), path_, lock.fd(), before, text)
                            : account_file_replace(dir_.c_str(), path_, text, lock.mode(), lock.owner(),
                                                   lock.group(), lock.fd());
    if (replaced == account_file_rename_refused) replaced = write_in_place_instead(lock, text);
    if (replaced) handoff_.clear();  // of another version now: wiped sooner than aged out
    if (replaced == 2)
      accounts_report("the account file %s was changed, but its directory could not be synced", path_.c_str());
    if (!replaced) fail(group);
  }

  // The file cannot be renamed over (a file bind-mounted into place, as
  // configuration reaches a container): its text is written into it
  // instead, its earlier text kept beside it while that happens. The file
  // is still the one the lock holds, unchanged by the refused rename.
  int write_in_place_instead(const account_file_lock &lock, std::string_view text) {
    std::string before;
    if (const int error = file_read_whole(lock.fd(), &before)) {
      account_reason_set_errno("read again", path_, error);
      return 0;
    }
    const int written = account_file_write_in_place(dir_.c_str(), path_, lock.fd(), before, text);
    if (written && !rename_refused_.exchange(true))
      accounts_report("the account file %s cannot be replaced by a rename (it may be a file mounted there): "
                      "changes are written into it in place",
                      path_.c_str());
    return written;
  }

  // Every change of the group that was to be written is refused, for the
  // writer's reason.
  static void fail(const std::vector<pending_store *> &group) {
    const account_reason &reason = account_reason_current();
    for (pending_store *p : group) {
      if (p->result == 0 && p->reason.kind != account_refusal::none) continue;  // refused for its own reason
      if (p->result == 2) continue;
      p->result = 0;
      p->reason = reason;
    }
  }

  // A change's answer on the thread that asked for it, its reason with it.
  static int answer(const pending_store &p) {
    if (p.result != 1) account_reason_put(p.reason);
    return p.result;
  }

  // One change on text: 1 applied, 0 refused, 2 stale.
  static int apply(std::string &text, const pending_store &p) {
    account_entry entry;
    const bool found = account_file_find(text, p.name, &entry);
    if (p.expected) {
      if (!found) return 0;
      if (account_entry_hash(text, entry) != *p.expected) return 2;
    }
    text = found ? account_file_with_hash(text, entry, *p.replacement)
                 : account_file_with_account(text, p.name, *p.replacement);
    return 1;
  }

  const std::string path_;
  const std::string dir_;
  const bool missing_is_outage_;  // a passwd-file: it is not ours to create
  std::mutex queue_lock_;
  std::condition_variable written_;
  std::vector<pending_store *> waiting_;
  bool writing_ = false;
  lookup_handoff handoff_;
  account_index index_{path_};
  // A rename over the file was refused (a file mounted there): it is written
  // in place from then on, and the operator was told once.
  std::atomic<bool> rename_refused_{false};
};

}  // namespace

std::unique_ptr<account_backend> file_backend_open(const std::string &path, bool missing_is_outage) {
  return std::make_unique<file_backend>(path, missing_is_outage);
}

void file_backend_set_lock_wait_ms(int ms) { lock_wait_ms.store(ms < 1 ? 1 : ms); }
int file_backend_lock_wait_ms() { return lock_wait_ms.load(); }
