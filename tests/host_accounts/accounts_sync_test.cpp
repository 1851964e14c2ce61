// A change whose rename is done is in force even when the directory sync
// after it fails: the caller is told it succeeded, and the failure goes to
// the report sink instead of turning into a refusal.
//
// This program carries its own fsync, which fails for directories while
// directory_sync_fails is set; the account library, linked statically,
// calls it instead of the C library's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "host/accounts/accounts.h"
#include "support/temp_dir.h"

namespace {
std::atomic<bool> directory_sync_fails{false};
std::atomic<int> directory_syncs_failed{0};
std::vector<std::string> reports;

void collect_report(const char *text) { reports.emplace_back(text); }
}  // namespace

extern "C" int fsync(int fd) {
  struct stat st;
  if (directory_sync_fails.load() && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    directory_syncs_failed.fetch_add(1);
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

TEST(AccountsSync, AFailedDirectorySyncAfterTheRenameIsReportedNotRefused) {
  halvern_test::TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "old"), 1);
  accounts_set_report(collect_report);
  directory_sync_fails = true;
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "old"), 1);
  directory_sync_fails = false;
  accounts_set_report(nullptr);
  ASSERT_GT(directory_syncs_failed.load(), 0) << "the directory was never synced";
  // The new password is what every reader sees.
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "new-password"), 1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "old"), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(dir.file("accounts")), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("could not be synced"), std::string::npos) << reports[0];
}

}  // namespace
