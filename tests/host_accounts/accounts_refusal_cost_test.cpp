// A refused login costs the same work whatever the reason: an unknown name,
// a locked account and a wrong password each make exactly one hash, so the
// time of the answer does not tell which accounts exist.
#include <gtest/gtest.h>

#include <string>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/password_hash.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::hash_of;
using halvern_test::TempDir;
using halvern_test::write_file;

// What a login costs through the host's entries in the order the service
// calls them: look the name up, and check the password only when found.
struct login_cost {
  bool accepted;
  unsigned long hashes;
};

login_cost try_login(const std::string &base, const char *name, const char *password) {
  char user_name[256];
  unsigned char account[256];
  const unsigned long before = password_hash_count();
  const bool accepted = accounts_lookup(base.c_str(), name, user_name, account) >= 1 &&
                        accounts_check(base.c_str(), user_name, password) == 1;
  return {accepted, password_hash_count() - before};
}

TEST(AccountsRefusalCost, EveryRefusalMakesOneHashLikeAWrongPassword) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("accounts"), "alice:" + hash_of("secret") +
                                                   "\n"
                                                   "star:*\n"
                                                   "bang:!" + hash_of("secret") +
                                                   "\n"
                                                   "empty:\n"
                                                   "garbage:not-a-hash\n"));
  ASSERT_TRUE(password_hash_prepare());
  struct {
    const char *name;
    const char *password;
    bool accepted;
  } const cases[] = {
      {"alice", "secret", true},       // the cost that every refusal matches
      {"alice", "wrong", false},       // a real account, wrong password
      {"nobody-here", "secret", false},
      {"star", "secret", false},       // locked with '*'
      {"bang", "secret", false},       // locked with '!' before a real hash
      {"empty", "", false},
      {"garbage", "secret", false},    // a hash that crypt cannot use
      {"bad:name", "secret", false},   // can never be an account name
      {"", "secret", false},
  };
  for (const auto &c : cases) {
    const login_cost cost = try_login(dir.path(), c.name, c.password);
    EXPECT_EQ(cost.accepted, c.accepted) << c.name;
    EXPECT_EQ(cost.hashes, 1u) << c.name;
  }
}

TEST(AccountsRefusalCost, AMissingAccountFileCostsTheSameToo) {
  TempDir dir;
  ASSERT_TRUE(password_hash_prepare());
  EXPECT_EQ(try_login(dir.path(), "alice", "secret").hashes, 1u);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "secret"), 0);
}

}  // namespace
