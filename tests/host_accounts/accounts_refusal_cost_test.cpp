// A refused login costs the same work whatever the reason: an unknown name,
// a locked account and a wrong password each make exactly one hash, so the
// time of the answer does not tell which accounts exist; an account stored
// in a cheaper or other scheme than the configured one costs that hash too.
#include <argon2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/hashing/password_hash.h"
#include "host_accounts/account_fixture.h"
#include "host_accounts/account_index_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::crypt_text;
using halvern_test::hash_of;
using halvern_test::settle_account_file;
using halvern_test::unsettle_account_file;
using halvern_test::TempDir;
using halvern_test::write_file;

// What a login costs through the host's entries in the order the service
// calls them: look the name up, and check the password only when found.
struct login_cost {
  bool accepted;
  unsigned long hashes;
  unsigned long configured_hashes;  // of the configured scheme and cost
  unsigned long file_reads = 0;     // whole reads of an account file
};

// The same through one back end, as a serving host holds it for all its
// sessions.
login_cost try_login_in(account_backend &backend, const char *name, const char *password) {
  char user_name[256];
  unsigned char account[256];
  const unsigned long before = password_hash_count();
  const unsigned long configured_before = password_hash_configured_count();
  const unsigned long reads_before = account_file_read_count();
  const bool accepted = accounts_lookup_in(backend, name, user_name, account) >= 1 &&
                        accounts_check_in(backend, user_name, account, password) == 1;
  return {accepted, password_hash_count() - before, password_hash_configured_count() - configured_before,
          account_file_read_count() - reads_before};
}

login_cost try_login(const std::string &base, const char *name, const char *password) {
  char user_name[256];
  unsigned char account[256];
  const unsigned long before = password_hash_count();
  const unsigned long configured_before = password_hash_configured_count();
  const bool accepted = accounts_lookup(base.c_str(), name, user_name, account) >= 1 &&
                        accounts_check(base.c_str(), user_name, password) == 1;
  return {accepted, password_hash_count() - before, password_hash_configured_count() - configured_before};
}

std::string argon2i_text(const char *password) {
  const char salt[] = "a-salt-of-sixteen";
  char encoded[160];
  if (argon2i_hash_encoded(2, 4096, 1, password, std::strlen(password), salt, 16, 32, encoded, sizeof encoded) !=
      ARGON2_OK)
    return "*";
  return std::string("{ARGON2I}") + encoded;
}

TEST(AccountsRefusalCost, EveryRefusalMakesOneConfiguredHashLikeAWrongPassword) {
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
    unsigned long hashes;
  } const cases[] = {
      {"alice", "secret", true, 1},       // the cost that every refusal matches
      {"alice", "wrong", false, 1},       // a real account, wrong password
      {"nobody-here", "secret", false, 1},
      {"star", "secret", false, 1},       // locked with '*'
      {"bang", "secret", false, 1},       // locked with '!' before a real hash
      {"empty", "", false, 1},
      // crypt takes it for a DES setting: that cheap hash, then the stand-in.
      {"garbage", "secret", false, 2},
      {"bad:name", "secret", false, 1},   // can never be an account name
      {"", "secret", false, 1},
  };
  for (const auto &c : cases) {
    const login_cost cost = try_login(dir.path(), c.name, c.password);
    EXPECT_EQ(cost.accepted, c.accepted) << c.name;
    EXPECT_EQ(cost.hashes, c.hashes) << c.name;
    EXPECT_EQ(cost.configured_hashes, 1u) << c.name;
  }
}

TEST(AccountsRefusalCost, AWeakerOrOtherSchemeIsRefusedNoCheaperThanAnUnknownName) {
  TempDir dir;
  password_hash_set_scheme(new_hash_scheme::yescrypt);
  struct {
    const char *name;
    std::string stored;
    bool configured;  // stored in the configured scheme and cost
  } const accounts[] = {
      {"yes", hash_of("secret"), true},
      {"md5", "{MD5-CRYPT}" + crypt_text("secret", "$1$", 0), false},
      {"sha256", "{SHA256-CRYPT}" + crypt_text("secret", "$5$", 0), false},
      {"sha512", "{SHA512-CRYPT}" + crypt_text("secret", "$6$", 0), false},
      {"sha512-rounds", crypt_text("secret", "$6$", 1000), false},
      {"des", "{CRYPT}" + crypt_text("secret", "", 0), false},
      {"blf4", "{BLF-CRYPT}" + crypt_text("secret", "$2y$", 4), false},
      {"yes-cheaper", crypt_text("secret", "$y$", 1), false},
      {"plain", "{PLAIN}secret", false},
      {"clear", "{clear}secret", false},
      {"argon2i", argon2i_text("secret"), false},
  };
  std::string file;
  for (const auto &a : accounts) {
    ASSERT_NE(a.stored.back(), '*') << a.name;  // made
    file += std::string(a.name) + ":" + a.stored + "\n";
  }
  ASSERT_TRUE(write_file(dir.file("accounts"), file));
  ASSERT_TRUE(password_hash_prepare());

  const login_cost unknown = try_login(dir.path(), "nobody-here", "secret");
  EXPECT_FALSE(unknown.accepted);
  EXPECT_EQ(unknown.configured_hashes, 1u);
  for (const auto &a : accounts) {
    const login_cost refused = try_login(dir.path(), a.name, "wrong");
    EXPECT_FALSE(refused.accepted) << a.name;
    EXPECT_EQ(refused.configured_hashes, 1u) << a.name;
    // Its own hash besides, unless it is of the configured kind or holds no hash.
    const bool clear = a.stored.rfind("{PLAIN}", 0) == 0 || a.stored.rfind("{clear}", 0) == 0;
    EXPECT_EQ(refused.hashes, a.configured || clear ? 1u : 2u) << a.name;
    EXPECT_TRUE(try_login(dir.path(), a.name, "secret").accepted) << a.name;
  }
}

// The same for each scheme that can be configured: the stand-in hash is
// counted as of the configured cost, an account of that scheme costs one
// hash refused, and an MD5-CRYPT account costs the configured hash too.
TEST(AccountsRefusalCost, EachConfiguredSchemeSetsTheFloor) {
  const new_hash_scheme schemes[] = {new_hash_scheme::yescrypt, new_hash_scheme::blf_crypt,
                                     new_hash_scheme::sha512_crypt, new_hash_scheme::argon2id};
  for (const new_hash_scheme scheme : schemes) {
    SCOPED_TRACE(static_cast<int>(scheme));
    password_hash_set_scheme(scheme);
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("accounts"), "own:" + hash_of("secret") + "\nmd5:{MD5-CRYPT}" +
                                                     crypt_text("secret", "$1$", 0) + "\n"));
    ASSERT_TRUE(password_hash_prepare());
    const login_cost unknown = try_login(dir.path(), "nobody-here", "secret");
    EXPECT_EQ(unknown.hashes, 1u);
    EXPECT_EQ(unknown.configured_hashes, 1u);
    const login_cost own = try_login(dir.path(), "own", "wrong");
    EXPECT_EQ(own.hashes, 1u);
    EXPECT_EQ(own.configured_hashes, 1u);
    const login_cost md5 = try_login(dir.path(), "md5", "wrong");
    EXPECT_EQ(md5.hashes, 2u);
    EXPECT_EQ(md5.configured_hashes, 1u);
  }
  password_hash_set_scheme(new_hash_scheme::yescrypt);
}

// On the file back ends a look-up probes the file's index, or reads the
// whole file while the index cannot be trusted: a found name's check takes
// what lookup_user found, so a known name costs what an unknown one does,
// whatever the password and wherever the line lies: no read once the file
// is indexed, one read each while it is read at every look-up.
TEST(AccountsRefusalCost, AKnownAndAnUnknownNameCostTheSameReads) {
  TempDir dir;
  const std::string text = "alice:" + hash_of("secret") + "\nlocked:*\nplain:{PLAIN}secret\n# the end\nlast:" +
                           hash_of("secret") + ":1000:1000::/home/last:/bin/sh\n";
  ASSERT_TRUE(write_file(dir.file("accounts"), text));
  ASSERT_TRUE(write_file(dir.file("users"), text));
  ASSERT_TRUE(password_hash_prepare());
  for (const std::string &spec : {std::string("file"), "passwd-file:" + dir.file("users")}) {
    SCOPED_TRACE(spec);
    accounts_config config;
    config.backend_name = spec;
    config.base_dir = dir.path();
    std::string error;
    const std::unique_ptr<account_backend> backend = accounts_open(config, &error);
    ASSERT_TRUE(backend) << error;
    struct {
      const char *name;
      const char *password;
      bool accepted;
    } const cases[] = {
        {"alice", "secret", true},   {"alice", "wrong", false}, {"nobody-here", "secret", false},
        {"locked", "secret", false}, {"plain", "wrong", false}, {"plain", "secret", true},
        {"last", "secret", true},    {"last", "wrong", false},
    };
    const std::string path = spec == "file" ? dir.file("accounts") : dir.file("users");
    for (const bool indexed : {true, false}) {
      SCOPED_TRACE(indexed ? "indexed" : "read at every look-up");
      if (indexed) {
        settle_account_file(path);
        try_login_in(*backend, "nobody-here", "secret");  // the read that makes the index
      } else {
        ASSERT_TRUE(unsettle_account_file(path));
      }
      for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) {
          const login_cost cost = try_login_in(*backend, c.name, c.password);
          EXPECT_EQ(cost.accepted, c.accepted) << c.name;
          EXPECT_EQ(cost.file_reads, indexed ? 0u : 1u) << c.name;
          EXPECT_EQ(cost.configured_hashes, 1u) << c.name;
        }
    }
  }
}

// What the look-up handed over is good only for the file it was read from:
// replaced between the look-up and the check, the file is read again, and
// the check sees the new password. A check with no look-up before it, and a
// look-up of another name, read the file themselves.
TEST(AccountsRefusalCost, ACheckAfterTheFileChangedReadsItAgain) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("accounts"), "alice:" + hash_of("old") + "\nbob:" + hash_of("bobs") + "\n"));
  const std::unique_ptr<account_backend> backend = file_backend_open(dir.file("accounts"));
  char user_name[256];
  unsigned char account[256];

  ASSERT_EQ(accounts_lookup_in(*backend, "alice", user_name, account), 1);
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "new"), 1);  // another writer
  unsigned long reads = account_file_read_count();
  EXPECT_EQ(accounts_check_in(*backend, "alice", account, "old"), 0);
  EXPECT_EQ(account_file_read_count() - reads, 1u);

  // Changed through the same back end: nothing stale is kept either.
  ASSERT_EQ(accounts_lookup_in(*backend, "alice", user_name, account), 1);
  ASSERT_EQ(accounts_set_in(*backend, "alice", "newer"), 1);
  EXPECT_EQ(accounts_check_in(*backend, "alice", account, "new"), 0);
  EXPECT_EQ(accounts_check_in(*backend, "alice", account, "newer"), 1);

  // Handed over once: a second check of the same look-up reads again (the
  // file not trusted by its index, so that a look-up shows as a read).
  ASSERT_TRUE(unsettle_account_file(dir.file("accounts")));
  ASSERT_EQ(accounts_lookup_in(*backend, "bob", user_name, account), 1);
  EXPECT_EQ(accounts_check_in(*backend, "alice", account, "newer"), 1);
  reads = account_file_read_count();
  EXPECT_EQ(accounts_check_in(*backend, "bob", account, "bobs"), 1);
  EXPECT_EQ(accounts_check_in(*backend, "bob", account, "bobs"), 1);
  EXPECT_EQ(account_file_read_count() - reads, 1u);
}

// Many sessions logging in at once, to the same names: each check takes one
// hand-over (never another's twice) and every answer is right, whether the
// file is indexed (no read at all) or read at every look-up (at most one
// read per login: look-ups waiting for another's read share it).
TEST(AccountsRefusalCost, ManyLoginsAtOnceReadAtMostOncePerLogin) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("accounts"), "alice:{SHA256-CRYPT}" + crypt_text("secret", "$5$", 0) +
                                                   "\nbob:{PLAIN}secret\n"));
  ASSERT_TRUE(password_hash_prepare());
  const std::unique_ptr<account_backend> backend = file_backend_open(dir.file("accounts"));
  constexpr int threads = 16;
  constexpr int logins = 12;
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "read at every look-up");
    if (indexed) {
      settle_account_file(dir.file("accounts"));
      try_login_in(*backend, "nobody-here", "secret");
    } else {
      ASSERT_TRUE(unsettle_account_file(dir.file("accounts")));
    }
    std::atomic<int> wrong_answers{0};
    const unsigned long reads = account_file_read_count();
    std::vector<std::thread> sessions;
    for (int t = 0; t < threads; ++t)
      sessions.emplace_back([&, t] {
        const char *names[] = {"alice", "bob", "nobody-here"};
        for (int i = 0; i < logins; ++i) {
          const char *name = names[(t + i) % 3];
          const bool right = (t * logins + i) % 2 == 0;
          const login_cost cost = try_login_in(*backend, name, right ? "secret" : "wrong");
          if (cost.accepted != (right && name[0] != 'n')) ++wrong_answers;
        }
      });
    for (std::thread &s : sessions) s.join();
    EXPECT_EQ(wrong_answers.load(), 0);
    const unsigned long made = account_file_read_count() - reads;
    if (indexed) {
      EXPECT_EQ(made, 0u);
    } else {
      EXPECT_GE(made, 1u);
      EXPECT_LE(made, static_cast<unsigned long>(threads * logins));
    }
  }
}

TEST(AccountsRefusalCost, AMissingAccountFileCostsTheSameToo) {
  TempDir dir;
  ASSERT_TRUE(password_hash_prepare());
  EXPECT_EQ(try_login(dir.path(), "alice", "secret").hashes, 1u);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "secret"), 0);
}

}  // namespace
