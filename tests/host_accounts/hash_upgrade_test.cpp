// Weak stored hashes replaced at a login (UPGRADE_HASHES): only with the
// setting on, only after the right password, only for the fast schemes and
// clear text, and with every other byte of the file kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/accounts/account_file.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/hashing/password_hash.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::crypt_text;
using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

bool login(account_backend &backend, const char *name, const char *password) {
  char user_name[256];
  unsigned char account[256];
  return accounts_lookup_in(backend, name, user_name, account) == 1 &&
         accounts_check_in(backend, user_name, account, password) == 1;
}

std::string hash_in(const std::string &text, const char *name) {
  account_entry entry;
  return account_file_find(text, name, &entry) ? std::string(account_entry_hash(text, entry)) : "";
}

// Restores the process-wide settings a test changes.
struct upgrade_settings {
  ~upgrade_settings() {
    password_hash_set_upgrade(false);
    password_hash_set_keep(false);
    password_hash_set_scheme(new_hash_scheme::yescrypt);
  }
};

TEST(HashUpgrade, AWeakHashBecomesTheConfiguredSchemeAtTheNextRightLogin) {
  const upgrade_settings restore;
  TempDir dir;
  const std::string path = dir.file("users");
  const std::string original = "# other readers' comment\n"
                               "md5:{MD5-CRYPT}" + crypt_text("secret", "$1$", 0) +
                               ":1000:1000:Md Five:/home/md5:/bin/sh:extra\n"
                               "plain:{PLAIN}secret\r\n"
                               "des:" + crypt_text("secret", "", 0) + "\n"
                               "sha512:{SHA512-CRYPT}" + crypt_text("secret", "$6$", 0) + "\n"
                               "blf4:{BLF-CRYPT}" + crypt_text("secret", "$2y$", 4) + "\n"
                               "yes1:" + crypt_text("secret", "$y$", 1) + "\n"
                               "a line the host does not understand\n";
  ASSERT_EQ(original.find(":*"), std::string::npos);
  ASSERT_TRUE(write_file(path, original));
  const std::unique_ptr<account_backend> backend = file_backend_open(path);

  // Off (the default): logins change nothing.
  for (const char *name : {"md5", "plain", "des", "sha512", "blf4", "yes1"}) EXPECT_TRUE(login(*backend, name, "secret"));
  EXPECT_EQ(read_file(path), original);

  password_hash_set_upgrade(true);
  EXPECT_FALSE(login(*backend, "md5", "wrong"));
  EXPECT_EQ(read_file(path), original);

  struct {
    const char *name;
    bool replaced;
  } const cases[] = {
      {"md5", true}, {"plain", true}, {"des", true}, {"sha512", true},
      {"blf4", false},  // adaptive: a cost is a change's to raise
      {"yes1", false},
  };
  std::string expected = original;
  for (const auto &c : cases) {
    EXPECT_TRUE(login(*backend, c.name, "secret")) << c.name;
    const std::string now = read_file(path);
    const std::string hash = hash_in(now, c.name);
    if (c.replaced) {
      EXPECT_EQ(hash.rfind("$y$", 0), 0u) << c.name << ": " << hash;
      account_entry entry;
      ASSERT_TRUE(account_file_find(expected, c.name, &entry));
      expected = account_file_with_hash(expected, entry, hash);
    }
    EXPECT_EQ(now, expected) << c.name;  // every other byte kept
    EXPECT_TRUE(login(*backend, c.name, "secret")) << c.name;
    EXPECT_FALSE(login(*backend, c.name, "wrong")) << c.name;
  }
  EXPECT_EQ(read_file(path), expected);  // now of the configured scheme: left alone
}

// KEEP_SCHEME keeps the family of a change the user asks for, never of an
// upgrade: that takes the configured scheme, once, and the next login
// leaves the line alone (a kept weak family would be rewritten at every
// login and never get stronger).
TEST(HashUpgrade, KeepingTheSchemeAppliesToChangesNotToUpgrades) {
  const upgrade_settings restore;
  password_hash_set_upgrade(true);
  password_hash_set_keep(true);
  TempDir dir;
  const std::string path = dir.file("users");
  ASSERT_TRUE(write_file(path, "sha:{SHA512-CRYPT}" + crypt_text("secret", "$6$", 0) +
                                   "\nkept:{SHA512-CRYPT}" + crypt_text("secret", "$6$", 0) + "\n"));
  const std::unique_ptr<account_backend> backend = file_backend_open(path);
  ASSERT_TRUE(login(*backend, "sha", "secret"));
  const std::string upgraded = read_file(path);
  EXPECT_EQ(hash_in(upgraded, "sha").rfind("$y$", 0), 0u) << upgraded;
  ASSERT_TRUE(login(*backend, "sha", "secret"));
  EXPECT_EQ(read_file(path), upgraded) << "an upgraded line is not written again";

  ASSERT_EQ(accounts_change_in(*backend, "kept", nullptr, "another-pw-1", "secret"), 1);
  EXPECT_EQ(hash_in(read_file(path), "kept").rfind("{SHA512-CRYPT}$6$", 0), 0u) << read_file(path);
}

// SHA512-CRYPT configured: its own hashes stay, weaker ones still go.
TEST(HashUpgrade, TheConfiguredSchemeItselfIsNotReplaced) {
  const upgrade_settings restore;
  password_hash_set_scheme(new_hash_scheme::sha512_crypt);
  password_hash_set_upgrade(true);
  EXPECT_FALSE(password_hash_wants_upgrade("{SHA512-CRYPT}" + crypt_text("secret", "$6$", 0)));
  EXPECT_TRUE(password_hash_wants_upgrade("{SHA256-CRYPT}" + crypt_text("secret", "$5$", 0)));
  EXPECT_TRUE(password_hash_wants_upgrade("{CLEAR}secret"));
  EXPECT_FALSE(password_hash_wants_upgrade(""));  // a back end that shows no hash (PAM)
  std::string argon2;
  ASSERT_TRUE(password_hash_new_in(new_hash_scheme::argon2id, "secret", argon2));
  EXPECT_FALSE(password_hash_wants_upgrade(argon2));
  password_hash_set_upgrade(false);
  EXPECT_FALSE(password_hash_wants_upgrade("{CLEAR}secret"));
}

}  // namespace
