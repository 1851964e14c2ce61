// Changes that cannot be made safely are refused and leave the old file as
// it was: a frozen file, a read-only file system, a full disk, a lock that
// another process holds too long.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::private_tmpfs_at;
using halvern_test::read_file;
using halvern_test::run_in_child;
using halvern_test::TempDir;
using halvern_test::write_file;

constexpr int child_skipped = 77;

// True when the calling thread's last account operation left a fault whose
// words contain every one of parts.
bool fault_says(std::initializer_list<std::string> parts) {
  const account_reason &reason = account_reason_current();
  if (reason.kind != account_refusal::fault) return false;
  for (const std::string &part : parts)
    if (reason.text.find(part) == std::string::npos) return false;
  return true;
}

TEST(AccountsFailure, AFileWithoutWritePermissionIsNotRewritten) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "old"), 1);
  ASSERT_EQ(chmod(dir.file("accounts").c_str(), 0400), 0);
  const std::string before = read_file(dir.file("accounts"));
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "old"), 0);
  EXPECT_TRUE(fault_says({dir.file("accounts"), "no write permission"})) << account_reason_current().text;
  EXPECT_EQ(accounts_set(dir.path().c_str(), "bob", "pw"), 0);
  EXPECT_EQ(read_file(dir.file("accounts")), before);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "old"), 1);
}

// Each case runs in a child with its own tmpfs as the base directory, made
// read-only or filled up after the account was created. The child's exit
// status tells the outcome: 0 refused with the file intact and the reason
// naming the file and the errno text.
TEST(AccountsFailure, ReadOnlyOrFullFileSystemsRefuseTheChange) {
  enum class trouble { read_only, full };
  for (const trouble kind : {trouble::read_only, trouble::full}) {
    TempDir dir;
    const std::string base = dir.file("base");
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    const int status = run_in_child([&]() -> int {
      if (!private_tmpfs_at(base, 64)) return child_skipped;
      if (accounts_set(base.c_str(), "alice", "old") != 1) return 10;
      if (accounts_set(base.c_str(), "bob", "bobs") != 1) return 10;
      const std::string before = read_file(base + "/accounts");
      if (kind == trouble::read_only) {
        if (mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return child_skipped;
      } else {
        const int fd = open((base + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        static const char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        if (errno != ENOSPC) return child_skipped;
        close(fd);
      }
      const std::string errno_text = kind == trouble::read_only ? "Read-only file system" : "No space left on device";
      if (accounts_change(base.c_str(), "alice", "new-password", "old") != 0) return 11;
      if (!fault_says({base + "/accounts", errno_text})) return 17;
      if (accounts_set(base.c_str(), "carol", "pw") != 0) return 12;
      if (!fault_says({base + "/accounts", errno_text})) return 18;
      if (read_file(base + "/accounts") != before) return 13;
      if (accounts_check(base.c_str(), "alice", "old") != 1 || accounts_check(base.c_str(), "bob", "bobs") != 1)
        return 14;
      // No temporary file is left behind.
      DIR *d = opendir(base.c_str());
      if (!d) return 15;
      int strays = 0;
      while (const dirent *e = readdir(d))
        if (std::string(e->d_name).rfind("accounts.", 0) == 0 && std::string(e->d_name) != "accounts.lock") ++strays;
      closedir(d);
      return strays == 0 ? 0 : 16;
    });
    if (status == child_skipped) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0) << (kind == trouble::read_only ? "read-only" : "full");
  }
}

// Whether a descriptor of this process is open on path (a writer of this
// process has opened the lock and waits for it), waiting up to wait_ms.
bool opened_here(const std::string &path, int wait_ms) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return false;
  for (int waited = 0;; waited += 5) {
    DIR *fds = opendir("/proc/self/fd");
    if (!fds) return false;
    bool found = false;
    while (const dirent *e = readdir(fds)) {
      char target[PATH_MAX];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) found = true;
    }
    closedir(fds);
    if (found) return true;
    if (waited >= wait_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class HeldLock {
 public:
  // A child process that opens path (a lock file), takes the exclusive flock and keeps it
  // until killed.
  explicit HeldLock(const std::string &path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDONLY);
      const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (int i = 0; i < 600; ++i) sleep(1);  // bounded even if never killed
      _exit(0);
    }
    char ok = 'n';
    if (read(ready[0], &ok, 1) != 1) ok = 'n';
    held_ = ok == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~HeldLock() { release(); }
  bool held() const { return held_; }
  void release() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(AccountsFailure, ALockHeldTooLongRefusesTheChangeInBoundedTime) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "old"), 1);
  const std::string before = read_file(dir.file("accounts"));
  accounts_set_lock_wait_ms(400);
  HeldLock other(dir.file("accounts.lock"));
  ASSERT_TRUE(other.held());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "old"), 0);
  EXPECT_TRUE(fault_says({"the lock on " + dir.file("accounts") + " was held"})) << account_reason_current().text;
  EXPECT_EQ(accounts_set(dir.path().c_str(), "bob", "pw"), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(700));  // both waited for the lock
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  EXPECT_EQ(read_file(dir.file("accounts")), before);
  // Readers do not wait for writers.
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "old"), 1);

  other.release();
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "old"), 1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "new-password"), 1);
  accounts_set_lock_wait_ms(5000);
}

// Changes that queue behind a group of changes waiting for the lock are
// written as the next group; that group may wait only what is left of its
// own changes' lock wait, or a change would be refused after twice the
// bound.
TEST(AccountsFailure, AChangeQueuedBehindAWaitingGroupIsRefusedWithinTheLockWait) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "old"), 1);
  const std::unique_ptr<account_backend> backend = file_backend_open(dir.file("accounts"));
  constexpr auto lock_wait = std::chrono::seconds(3);
  accounts_set_lock_wait_ms(static_cast<int>(std::chrono::milliseconds(lock_wait).count()));
  HeldLock other(dir.file("accounts.lock"));
  ASSERT_TRUE(other.held());

  using clock_type = std::chrono::steady_clock;
  const auto set_timed = [&](const char *name, int *result, clock_type::duration *took) {
    const auto start = clock_type::now();
    *result = accounts_set_in(*backend, name, "pw");
    *took = clock_type::now() - start;
  };
  int first = -1;
  clock_type::duration first_took{};
  ASSERT_FALSE(opened_here(dir.file("accounts.lock"), 0));
  std::thread leader(set_timed, "bob", &first, &first_took);
  // Its group waits for the lock once it has the lock file open.
  EXPECT_TRUE(opened_here(dir.file("accounts.lock"), 5000));
  int results[3] = {-1, -1, -1};
  clock_type::duration took[3] = {};
  std::thread queued[3];
  const char *names[3] = {"carol", "dave", "erin"};
  for (int i = 0; i < 3; ++i) queued[i] = std::thread(set_timed, names[i], &results[i], &took[i]);
  leader.join();
  for (std::thread &t : queued) t.join();

  EXPECT_EQ(first, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i], 0) << names[i];
    // The bound plus room for a hash on a loaded machine, well short of
    // two lock waits.
    EXPECT_LT(took[i], lock_wait + std::chrono::seconds(2)) << names[i];
  }
  other.release();
  EXPECT_EQ(accounts_set_in(*backend, "carol", "pw"), 1);
  accounts_set_lock_wait_ms(5000);
}

// A writer that waited for another writer's lock must then work on the
// file that writer left behind, not on the one it replaced: otherwise the
// other writer's line is lost.
TEST(AccountsFailure, AWriterThatWaitedForTheLockSeesTheOtherWritersFile) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "a"), 1);
  HeldLock other(dir.file("accounts.lock"));
  ASSERT_TRUE(other.held());
  int result = -1;
  ASSERT_FALSE(opened_here(dir.file("accounts.lock"), 0));
  std::thread waiting([&] { result = accounts_set(dir.path().c_str(), "carol", "c"); });
  // Once the waiting writer has the lock file open it waits for the lock;
  // then do what the lock holder's rewrite does: rename a new file over
  // the account file, and unlock.
  EXPECT_TRUE(opened_here(dir.file("accounts.lock"), 5000));
  ASSERT_TRUE(write_file(dir.file("replacement"), read_file(dir.file("accounts")) + "bob:*\n"));
  ASSERT_EQ(rename(dir.file("replacement").c_str(), dir.file("accounts").c_str()), 0);
  other.release();
  waiting.join();

  EXPECT_EQ(result, 1);
  const std::string text = read_file(dir.file("accounts"));
  EXPECT_NE(text.find("\nbob:*\n"), std::string::npos) << text;
  EXPECT_EQ(accounts_check(dir.path().c_str(), "carol", "c"), 1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "a"), 1);
}

}  // namespace
