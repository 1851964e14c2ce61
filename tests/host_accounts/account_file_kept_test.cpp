// What an account file is besides its text survives a change: its
// extended attributes and ACL entries, its other hard links, its lock
// file; and what a crash left beside a passwd-file is removed, nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "support/in_child.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

// A passwd-file with alice (password "old-pw-111") and another program's line.
struct passwd_file {
  TempDir dir;
  std::string path = dir.file("users");
  std::unique_ptr<account_backend> backend;

  bool open() {
    accounts_config config;
    config.backend_name = "passwd-file:" + path;
    std::string error;
    if (!write_file(path, "# mail users\nsomeone:{PLAIN}x::::::\n") || chmod(path.c_str(), 0640) != 0) return false;
    backend = accounts_open(config, &error);
    return backend && accounts_set_in(*backend, "alice", "old-pw-111") == 1;
  }
  int change(const char *to, const char *from) { return accounts_change_in(*backend, "alice", nullptr, to, from); }
};

std::string command_output(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

std::string attribute(const std::string &path, const char *name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<size_t>(n));
}

TEST(AccountFileKept, AnAclEntryAndAUserAttributeSurviveAChange) {
  passwd_file f;
  ASSERT_TRUE(f.open());
  if (setxattr(f.path.c_str(), "user.note", "rotated yearly", 14, 0) != 0)
    GTEST_SKIP() << "the file system of " << f.dir.path() << " keeps no user.* attributes: " << std::strerror(errno);
  if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl is not installed (the acl package)";
  if (system(("setfacl -m u:nobody:r " + f.path + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system of " << f.dir.path() << " keeps no ACLs";
  const std::string acl_before = command_output("getfacl -cp " + f.path);
  ASSERT_NE(acl_before.find("user:nobody:r--"), std::string::npos) << acl_before;
  struct stat before;
  ASSERT_EQ(stat(f.path.c_str(), &before), 0);

  ASSERT_EQ(f.change("new-pw-222", "old-pw-111"), 1) << account_reason_current().text;
  struct stat after;
  ASSERT_EQ(stat(f.path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file, as a lone name is";
  EXPECT_EQ(attribute(f.path, "user.note"), "rotated yearly");
  EXPECT_EQ(command_output("getfacl -cp " + f.path), acl_before);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(accounts_check_in(*f.backend, "alice", nullptr, "new-pw-222"), 1);
}

TEST(AccountFileKept, AFileWithASecondNameIsWrittenInPlaceAndBothNamesSeeTheChange) {
  passwd_file f;
  ASSERT_TRUE(f.open());
  const std::string other_name = f.dir.file("users-link");
  ASSERT_EQ(link(f.path.c_str(), other_name.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(f.path.c_str(), &before), 0);

  ASSERT_EQ(f.change("new-pw-222", "old-pw-111"), 1) << account_reason_current().text;
  ASSERT_EQ(f.change("newer-pw-333", "new-pw-222"), 1) << account_reason_current().text;
  struct stat after;
  ASSERT_EQ(stat(f.path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(read_file(other_name), read_file(f.path));
  EXPECT_NE(read_file(f.path).find("someone:{PLAIN}x::::::\n"), std::string::npos);
  EXPECT_EQ(accounts_check_in(*f.backend, "alice", nullptr, "newer-pw-333"), 1);
  EXPECT_EQ(accounts_check_in(*f.backend, "alice", nullptr, "new-pw-222"), 0);
  // The copy kept while the file was written is gone once it is written.
  struct stat st;
  EXPECT_NE(lstat((f.path + ".old").c_str(), &st), 0);
}

// A passwd-file bind-mounted into place (as configuration reaches a
// container) cannot be renamed over: the change is written into the file
// itself, which the directory's other programs then see, and nothing is
// left beside it.
TEST(AccountFileKept, ABindMountedFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  TempDir dir;
  const std::string path = dir.file("users");
  const std::string source = dir.file("mounted-source");
  const std::string first_text = "# mail users\nsomeone:{PLAIN}x::::::\n";
  for (const std::string &file : {path, source}) {
    ASSERT_TRUE(write_file(file, first_text));
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  }
  // The back end is opened in the child: its threads must not be there
  // when the test forks.
  halvern_test::in_child({.private_mounts = true}, [&] {
    ASSERT_EQ(mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    accounts_config config;
    config.backend_name = "passwd-file:" + path;
    std::string error;
    std::unique_ptr<account_backend> backend = accounts_open(config, &error);
    ASSERT_TRUE(backend) << error;
    ASSERT_EQ(accounts_set_in(*backend, "alice", "old-pw-111"), 1) << account_reason_current().text;
    ASSERT_EQ(accounts_change_in(*backend, "alice", nullptr, "new-pw-222", "old-pw-111"), 1)
        << account_reason_current().text;
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(source), read_file(path));
    EXPECT_EQ(read_file(path).rfind(first_text, 0), 0u) << "every other byte is kept";
    EXPECT_EQ(accounts_check_in(*backend, "alice", nullptr, "new-pw-222"), 1);
    EXPECT_EQ(accounts_check_in(*backend, "alice", nullptr, "old-pw-111"), 0);
    struct stat st;
    EXPECT_NE(lstat((path + ".old").c_str(), &st), 0) << "the copy kept while it was written is gone";
  });
  // Seen from outside the mount: the mounted file took the changes, the
  // name it was mounted over did not.
  EXPECT_NE(read_file(source).find("\nalice:"), std::string::npos) << read_file(source);
  EXPECT_EQ(read_file(path), first_text);
}

// A write in place that cannot complete (here a file-size limit, as a full
// disk would) leaves the file as it was and no backup behind; a backup
// left by a write a crash cut short is never overwritten: changes that
// write in place are refused, naming it, until it is gone.
TEST(AccountFileKept, AFailedWriteInPlaceKeepsTheFileAndALeftBackupIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("users");
  const std::string other_name = dir.file("users-link");
  const std::string first_text = "# mail users\nsomeone:{PLAIN}x::::::\n";
  ASSERT_TRUE(write_file(path, first_text));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(link(path.c_str(), other_name.c_str()), 0);  // so that every write is in place
  // The back end is opened in the child: its threads must not be there
  // when the test forks.
  halvern_test::in_child({}, [&] {
    accounts_config config;
    config.backend_name = "passwd-file:" + path;
    std::string error;
    std::unique_ptr<account_backend> backend = accounts_open(config, &error);
    ASSERT_TRUE(backend) << error;
    ASSERT_EQ(accounts_set_in(*backend, "alice", "old-pw-111"), 1) << account_reason_current().text;
    const std::string before = read_file(path);

    signal(SIGXFSZ, SIG_IGN);  // as the serving host: a write past the limit fails with EFBIG
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const rlimit small{static_cast<rlim_t>(st.st_size + 10), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(accounts_set_in(*backend, "bob", "bobs-pw-111"), 0) << "a longer text cannot fit";
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_EQ(read_file(path), before);
    EXPECT_NE(lstat((path + ".old").c_str(), &st), 0) << "a backup of a file left as it was";
    EXPECT_EQ(accounts_check_in(*backend, "alice", nullptr, "old-pw-111"), 1);

    // What a crash between the truncate and the end of the write leaves.
    ASSERT_TRUE(write_file(path + ".old", before));
    EXPECT_EQ(accounts_change_in(*backend, "alice", nullptr, "new-pw-222", "old-pw-111"), 0);
    EXPECT_NE(account_reason_current().text.find(path + ".old exists"), std::string::npos)
        << account_reason_current().text;
    EXPECT_EQ(read_file(path + ".old"), before);
    EXPECT_EQ(read_file(path), before);
    ASSERT_EQ(unlink((path + ".old").c_str()), 0);
    EXPECT_EQ(accounts_change_in(*backend, "alice", nullptr, "new-pw-222", "old-pw-111"), 1)
        << account_reason_current().text;
  });
}

// The lock lives beside the file, is reused, and is never taken through a
// link planted in its place.
TEST(AccountFileKept, TheLockIsAPrivateFileBesideTheAccountFileAndNeverALink) {
  passwd_file f;
  ASSERT_TRUE(f.open());
  const std::string lock = f.path + ".lock";
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(f.change("new-pw-222", "old-pw-111"), 1);
  struct stat again;
  ASSERT_EQ(lstat(lock.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino) << "the lock file is never replaced";

  TempDir elsewhere;
  const std::string target = elsewhere.file("target");
  ASSERT_TRUE(write_file(target, "not a lock\n"));
  ASSERT_EQ(unlink(lock.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
  const std::string text = read_file(f.path);
  EXPECT_EQ(f.change("newer-pw-333", "new-pw-222"), 0);
  EXPECT_NE(account_reason_current().text.find(lock), std::string::npos) << account_reason_current().text;
  EXPECT_EQ(read_file(f.path), text);
  EXPECT_EQ(read_file(target), "not a lock\n");

  // A FIFO in its place would block a writer that opened it: refused at once.
  ASSERT_EQ(unlink(lock.c_str()), 0);
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  EXPECT_EQ(f.change("newer-pw-333", "new-pw-222"), 0);
  EXPECT_EQ(read_file(f.path), text);
}

// A FIFO put under the account file's own name (by whoever may write its
// directory) must be refused by every reader and writer at once, never
// waited on: each step gets a bound, and one that waits past it is let go
// by opening the FIFO's other end.
TEST(AccountFileKept, AFifoUnderTheAccountFilesNameIsRefusedWithoutWaiting) {
  const struct {
    const char *label;
    std::function<int(passwd_file &)> step;
  } cases[] = {
      {"a change", [](passwd_file &f) { return f.change("new-pw-222", "old-pw-111"); }},
      {"a check", [](passwd_file &f) { return accounts_check_in(*f.backend, "alice", nullptr, "old-pw-111"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    passwd_file f;
    ASSERT_TRUE(f.open());
    ASSERT_EQ(mkfifo(f.dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(rename(f.dir.file("fifo").c_str(), f.path.c_str()), 0);
    std::atomic<bool> finished{false};
    int answer = 0;
    std::thread step([&] {
      answer = c.step(f);
      finished = true;
    });
    for (int waited_ms = 0; !finished && waited_ms < 10000; waited_ms += 10) usleep(10000);
    if (!finished) {
      ADD_FAILURE() << "it waited on the FIFO";
      for (int tries = 0; !finished && tries < 1000; ++tries) {
        const int other_end = open(f.path.c_str(), O_WRONLY | O_NONBLOCK);
        if (other_end >= 0) close(other_end);
        usleep(10000);
      }
    }
    step.join();
    EXPECT_EQ(answer, -1) << "refused as a fault";
    struct stat st;
    ASSERT_EQ(lstat(f.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
  }
}

TEST(AccountFileKept, LeftoversBesideAPasswdFileAreRemovedAndNothingElse) {
  TempDir dir;
  const std::string path = dir.file("users");
  ASSERT_TRUE(write_file(path, "alice:{PLAIN}x\n"));
  for (const char *name : {"users.new.AbC123", "users.new.zz9ZZ0", "users.old.new.Qq1Ww2"})
    ASSERT_TRUE(write_file(dir.file(name), "alice:$y$old-hash\n"));
  struct {
    const char *name;
    const char *why;
  } const kept[] = {
      {"users.new.abc", "too short for the pattern"},
      {"users.new.AbC-12", "not a letter or digit"},
      {"users.old", "a complete copy kept by a write in place cut short"},
      {"users.lock", "the lock"},
      {"accounts.new.AbC123", "another file's temporary"},
  };
  for (const auto &k : kept) ASSERT_TRUE(write_file(dir.file(k.name), "x\n"));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_TRUE(write_file(dir.file("users.new.Other1"), "x\n"));
    ASSERT_EQ(chown(dir.file("users.new.Other1").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(accounts_remove_leftovers_of(path), 3);
  struct stat st;
  for (const char *name : {"users.new.AbC123", "users.new.zz9ZZ0", "users.old.new.Qq1Ww2"})
    EXPECT_NE(lstat(dir.file(name).c_str(), &st), 0) << name;
  for (const auto &k : kept) EXPECT_EQ(lstat(dir.file(k.name).c_str(), &st), 0) << k.why;
  if (root) {
    EXPECT_EQ(lstat(dir.file("users.new.Other1").c_str(), &st), 0) << "another user's file";
  }
  EXPECT_EQ(read_file(path), "alice:{PLAIN}x\n");
}

}  // namespace
