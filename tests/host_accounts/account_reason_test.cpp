// The reasons the accounts give for what they refuse, as the host logs
// them: the kind of refusal, and for a file that cannot be used its path
// and errno text; and an account file replaced without any chown call
// when its owner and group already are what a new copy gets.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::hash_of;
using halvern_test::read_file;
using halvern_test::run_in_child;
using halvern_test::TempDir;
using halvern_test::write_file;

TEST(AccountReasons, EachRefusedLoginSaysWhichKindItWas) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("accounts"), "alice:" + hash_of("right") + "\nstar:*\nbang:!" +
                                                   hash_of("right") + "\nempty:\n"));
  const struct {
    const char *name;
    const char *password;
    int answer;
    account_refusal kind;
  } cases[] = {
      {"alice", "right", 1, account_refusal::none},
      {"alice", "wrong", 0, account_refusal::wrong_password},
      {"nobody", "right", 0, account_refusal::unknown_account},
      {"star", "right", 0, account_refusal::locked},
      {"bang", "right", 0, account_refusal::locked},
      {"empty", "", 0, account_refusal::locked},
  };
  for (const auto &c : cases) {
    account_reason_put({account_refusal::fault, "left over"});
    EXPECT_EQ(accounts_check(dir.path().c_str(), c.name, c.password), c.answer) << c.name;
    EXPECT_EQ(account_reason_current().kind, c.kind) << c.name << " " << c.password;
  }
  // A wrong current password refuses a change for the same reason.
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "wrong"), 0);
  EXPECT_EQ(account_reason_current().kind, account_refusal::wrong_password);
  EXPECT_EQ(accounts_change(dir.path().c_str(), "nobody", "new-password", "right"), 0);
  EXPECT_EQ(account_reason_current().kind, account_refusal::unknown_account);
}

// A passwd-file is another program's: one that is missing or cannot be
// read is an outage naming it, never a refusal that looks like a wrong
// password. The base directory's own file may simply not exist yet.
TEST(AccountReasons, AnAccountFileThatCannotBeReadIsAnOutageNamingIt) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("a-directory").c_str(), 0700), 0);
  const struct {
    std::string path;
    bool passwd_file;
    int answer;
    const char *words;
  } cases[] = {
      {dir.file("missing"), true, -1, "No such file or directory"},
      {dir.file("a-directory"), true, -1, "Is a directory"},
      {dir.file("a-directory"), false, -1, "Is a directory"},
      {dir.file("missing"), false, 0, nullptr},
  };
  for (const auto &c : cases) {
    const std::unique_ptr<account_backend> backend = file_backend_open(c.path, c.passwd_file);
    char name[256];
    unsigned char block[256];
    EXPECT_EQ(accounts_lookup_in(*backend, "alice", name, block), c.answer) << c.path;
    const std::string words = account_reason_words(account_reason_current());
    if (c.words) {
      EXPECT_EQ(account_reason_current().kind, account_refusal::fault) << words;
      EXPECT_NE(words.find("cannot read " + c.path + ": " + c.words), std::string::npos) << words;
    } else {
      EXPECT_EQ(account_reason_current().kind, account_refusal::unknown_account) << words;
    }
  }
}

// In the calling (freshly forked) process: every chown call fails with
// EPERM, as under a system-call filter without them. True when in force.
bool forbid_chown() {
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchown, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchownat, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chown, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_lchown, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A passwd-file of this user in a directory: a change under a filter that
// forbids chown works when the file's owner and group are those a new copy
// gets anyway (this user's group, or the group of a set-group-ID
// directory), and is refused, naming the owner or group, when a chown
// would be needed. Each case in a child (the filter cannot be lifted); the
// exit status: 0 as expected, 77 no filter here.
TEST(AccountReasons, AReplaceKeepsOwnerAndGroupWithoutChownWhereTheyAlreadyMatch) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner and group needs root";
  constexpr gid_t other_group = 4242;
  constexpr uid_t other_owner = 4343;
  const struct {
    const char *label;
    uid_t owner;   // -1: this process's
    gid_t group;   // -1: this process's
    bool setgid_directory;
    bool changes;
    const char *words;  // in the refusal's reason
  } cases[] = {
      {"own user and group", static_cast<uid_t>(-1), static_cast<gid_t>(-1), false, true, nullptr},
      {"group of a set-group-ID directory", static_cast<uid_t>(-1), other_group, true, true, nullptr},
      {"group a chown would give", static_cast<uid_t>(-1), other_group, false, false, "cannot keep the group 4242"},
      {"another owner", other_owner, static_cast<gid_t>(-1), false, false, "cannot keep the owner 4343"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    const std::string sub = dir.file("dovecot");
    ASSERT_EQ(mkdir(sub.c_str(), 0750), 0);
    const std::string path = sub + "/users";
    ASSERT_TRUE(write_file(path, "alice:" + hash_of("old") + ":1000:1000::/home/alice:/bin/sh\n"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
    if (c.setgid_directory) {
      ASSERT_EQ(chown(sub.c_str(), static_cast<uid_t>(-1), c.group), 0);
      ASSERT_EQ(chmod(sub.c_str(), 02770), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string text = read_file(path);
    const int status = run_in_child([&]() -> int {
      if (!forbid_chown()) return 77;
      const std::unique_ptr<account_backend> backend = file_backend_open(path, true);
      const int changed = accounts_change_in(*backend, "alice", nullptr, "new-password", "old");
      if (changed != (c.changes ? 1 : 0)) return 10;
      if (c.words && account_reason_words(account_reason_current()).find(c.words) == std::string::npos) return 11;
      if (c.words && account_reason_words(account_reason_current()).find("Operation not permitted") ==
                         std::string::npos)
        return 12;
      return 0;
    });
    if (status == 77) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0) << c.label;
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid) << c.label;
    EXPECT_EQ(after.st_gid, before.st_gid) << c.label;
    EXPECT_EQ(after.st_mode & 07777, 0640u) << c.label;
    EXPECT_EQ(read_file(path) != text, c.changes) << c.label;
  }
}

}  // namespace
