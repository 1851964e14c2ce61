// Looking accounts up and checking passwords against a hand-written file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/accounts/accounts.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::hash_of;
using halvern_test::TempDir;
using halvern_test::write_file;

// Runs accounts_lookup, accounts_check and accounts_change on a base directory and compares their
// answers: 1 for yes, 0 for no, -1 when the account file cannot be read. The fixture writes a new
// file before each of its tests, mixing usable entries with lines that must be passed over. The
// case tables refer to those entries by name, so a line changed in SetUp needs its cases changed
// too. The tests without the fixture cover a missing and an unreadable file.
class AccountsReadTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string secret = hash_of("secret");
    // The hex escape ends before the n of "name", which is no hex digit, so that name contains
    // byte 1. The last line has no newline on purpose, to show that an unterminated entry still
    // counts.
    ASSERT_TRUE(write_file(dir.file("accounts"),
                           "# accounts of the test host\n"
                           "alice:" + secret + "\n"
                           "\n"
                           "an unknown line without a separator\n"
                           "#hidden:" + secret + "\n"
                           "ctl\x01name:" + secret + "\n"
                           "windows:" + secret + "\r\n"
                           "extra:" + secret + ":1000:kept\n"
                           "locked:*\n"
                           "empty:\n"
                           "alice:" + hash_of("second") + "\n"
                           + std::string(255, 'n') + ":" + secret + "\n"
                           "last:" + secret));
  }
  TempDir dir;
};

TEST_F(AccountsReadTest, LookupMatchesOnlyTheExactName) {
  struct {
    std::string name;
    int found;
  } const cases[] = {
      {"alice", 1},       {"Alice", 0},     {"ALICE", 0},       {"alic", 0},      {"alice ", 0},
      {" alice", 0},      {"alice:", 0},    {"alice:x", 0},     {"alice\n", 0},   {"#hidden", 0},
      {"ctl\x01name", 0}, {"windows", 1},   {"windows\r", 0},   {"extra", 1},     {"locked", 1},
      {"last", 1},        {"", 0},          {std::string(255, 'n'), 1},         {std::string(256, 'n'), 0},          {"nobody", 0},      {"an unknown line without a separator", 0},
  };
  for (const auto &c : cases) {
    // 256 bytes hold the longest accepted name, 255 characters, and its terminating null; the
    // 256-character case must therefore be refused.
    char user_name[256];
    char account[256];
    // The marker shows whether a failed look-up writes to the caller's buffer.
    std::strcpy(user_name, "untouched");
    EXPECT_EQ(accounts_lookup(dir.path().c_str(), c.name.c_str(), user_name, account), c.found) << c.name;
    if (c.found) {
      EXPECT_STREQ(user_name, c.name.c_str());
    } else {
      EXPECT_STREQ(user_name, "untouched") << c.name;
    }
  }
}

// A locked account refuses even its stored text "*" as a password, and an empty hash field does
// not mean an empty password.
TEST_F(AccountsReadTest, CheckAcceptsOnlyTheRightPassword) {
  struct {
    const char *user;
    const char *password;
    int right;
  } const cases[] = {
      {"alice", "secret", 1},   {"alice", "Secret", 0},  {"alice", "secret ", 0}, {"alice", "", 0},
      {"alice", "second", 0},  // a second line for the name does not count
      {"Alice", "secret", 0},   {"windows", "secret", 1}, {"extra", "secret", 1},  {"last", "secret", 1},
      {"locked", "*", 0},       {"locked", "", 0},       {"empty", "", 0},        {"empty", "x", 0},
      {"ctl\x01name", "secret", 0}, {"nobody", "secret", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(accounts_check(dir.path().c_str(), c.user, c.password), c.right) << c.user << " / " << c.password;
}

TEST(AccountsMissingFile, NothingIsFoundAndNothingIsCreated) {
  TempDir dir;
  char user_name[256] = "x";
  char account[256];
  EXPECT_EQ(accounts_lookup(dir.path().c_str(), "alice", user_name, account), 0);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "secret"), 0);
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "secret"), 0);
  // A change for an unknown account must not create the file either.
  EXPECT_NE(access(dir.file("accounts").c_str(), F_OK), 0);
}

TEST(AccountsMissingFile, AnUnreadableFileIsAnOutageNotARefusal) {
  TempDir dir;
  // A directory where the file should be cannot be read as one.
  ASSERT_EQ(mkdir(dir.file("accounts").c_str(), 0700), 0);
  char user_name[256] = "x";
  char account[256];
  // The -1 lets a caller tell a failed read from the 0 of an absent account, which the test above
  // gets for a missing file.
  EXPECT_EQ(accounts_lookup(dir.path().c_str(), "alice", user_name, account), -1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "secret"), -1);
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "new-password", "secret"), -1);
}

}  // namespace
