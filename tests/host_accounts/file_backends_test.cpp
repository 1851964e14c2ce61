// The file back ends: the table of account cases on the base directory's
// file and on a passwd-file, every stored scheme with lines made by the
// hashing libraries, fields after the password kept byte for byte, the
// file's mode and owner kept, and what a login and a change cost in hashes.
#include <gtest/gtest.h>

#include <argon2.h>
#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/password_hash.h"
#include "host_accounts/account_cases.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

// Locks an account the way an administrator does: '!' before its hash.
bool lock_in_file(const std::string &path, const char *name) {
  std::string text = read_file(path);
  const std::string start = std::string(name) + ":";
  const size_t at = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
  if (at == std::string::npos) return false;
  text.insert(at + (at == 0 ? 0 : 1) + start.size(), "!");
  return write_file(path, text);
}

TEST(FileBackends, EveryAccountCaseOnTheBaseDirectoryFileAndOnAPasswdFile) {
  TempDir dir;
  for (const std::string &backend_name : {std::string("file"), "passwd-file:" + dir.file("users")}) {
    SCOPED_TRACE(backend_name);
    accounts_config config;
    config.backend_name = backend_name;
    config.base_dir = dir.path();
    std::string error;
    auto backend = accounts_open(config, &error);
    ASSERT_TRUE(backend) << error;
    const std::string path = backend_name == "file" ? dir.file("accounts") : dir.file("users");
    halvern_test::backend_under_test t;
    t.backend = backend.get();
    t.lock = [&](const char *name) { return lock_in_file(path, name); };
    halvern_test::run_account_cases(t);
  }
}

// A relative base directory or passwd-file names the file from where the
// process was when it opened the back end, not from where it is later.
TEST(FileBackends, RelativePathsStayWhereTheyWereOpened) {
  TempDir dir;
  // The child makes the account itself: forked from a process that has not
  // started the hashing workers yet, it may start them (a threaded process
  // that forks may not start threads in the child under ThreadSanitizer).
  const int status = halvern_test::run_in_child([&]() -> int {
    if (accounts_set(dir.path().c_str(), "alice", "pw") != 1) return 12;
    if (chdir(dir.path().c_str()) != 0) return 10;
    std::string error;
    accounts_config relative_dir;
    relative_dir.base_dir = ".";
    accounts_config relative_file;
    relative_file.backend_name = "passwd-file:accounts";
    auto by_dir = accounts_open(relative_dir, &error);
    auto by_file = accounts_open(relative_file, &error);
    if (!by_dir || !by_file || chdir("/") != 0) return 11;
    return accounts_check_in(*by_dir, "alice", nullptr, "pw") == 1 && accounts_check_in(*by_file, "alice", nullptr, "pw") == 1
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST(FileBackends, UnknownSpecsAreRefused) {
  for (const char *backend_name : {"files", "passwd-file:", "passwd-file", "sql:x", "FILE"}) {
    accounts_config config;
    config.backend_name = backend_name;
    config.base_dir = "/tmp";
    std::string error;
    EXPECT_FALSE(accounts_open(config, &error)) << backend_name;
    EXPECT_FALSE(error.empty()) << backend_name;
  }
}

std::string crypt_line(const char *prefix, unsigned long count, const char *password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_TRUE(crypt_gensalt_rn(prefix, count, nullptr, 0, setting, sizeof setting)) << prefix;
  crypt_data data{};
  const char *hash = crypt_rn(password, setting, &data, sizeof data);
  EXPECT_TRUE(hash && hash[0] != '*') << prefix;
  return hash ? hash : "";
}

std::string argon2_line(argon2_type type, const char *password) {
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char encoded[256];
  EXPECT_EQ(argon2_hash(2, 4096, 1, password, std::strlen(password), salt, sizeof salt, nullptr, 32, encoded,
                        sizeof encoded, type, ARGON2_VERSION_13),
            ARGON2_OK);
  return encoded;
}

TEST(FileBackends, EveryStoredSchemeIsCheckedAndFieldsAfterThePasswordAreKept) {
  TempDir dir;
  struct {
    std::string name;
    std::string stored;
  } const lines[] = {
      {"crypt", "{CRYPT}" + crypt_line("$5$", 0, "pw-crypt")},
      {"sha512", "{SHA512-CRYPT}" + crypt_line("$6$", 0, "pw-sha512")},
      {"sha256", "{sha256-crypt}" + crypt_line("$5$", 0, "pw-sha256")},
      {"blf", "{BLF-CRYPT}" + crypt_line("$2b$", 5, "pw-blf")},
      {"md5", "{MD5-CRYPT}" + crypt_line("$1$", 0, "pw-md5")},
      {"argon2i", "{ARGON2I}" + argon2_line(Argon2_i, "pw-argon2i")},
      {"argon2id", "{ARGON2ID}" + argon2_line(Argon2_id, "pw-argon2id")},
      {"plain", "{PLAIN}pw-plain"},
      {"clear", "{CLEAR}pw-clear"},
      {"bare", crypt_line("$y$", 0, "pw-bare")},
      {"unknown", "{ROT13}cj-haxabja"},
  };
  const std::string tail = ":1000:100:Some One,,,:/home/x:/bin/sh:userdb_quota_rule=*:storage=1G";
  std::string text = "# the IMAP server's users\n";
  for (const auto &l : lines) text += l.name + ":" + l.stored + tail + "\n";
  const std::string path = dir.file("users");
  ASSERT_TRUE(write_file(path, text));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }

  accounts_config config;
  config.backend_name = "passwd-file:" + path;
  std::string error;
  auto backend = accounts_open(config, &error);
  ASSERT_TRUE(backend) << error;
  for (const auto &l : lines) {
    const std::string password = "pw-" + l.name;
    EXPECT_EQ(accounts_check_in(*backend, l.name.c_str(), nullptr, password.c_str()), l.name == "unknown" ? 0 : 1)
        << l.stored;
    EXPECT_EQ(accounts_check_in(*backend, l.name.c_str(), nullptr, (password + "x").c_str()), 0) << l.stored;
  }

  // A clear-text password is replaced by a hash at the change; the fields
  // after it stay byte for byte, and so do the mode and the owner.
  ASSERT_EQ(accounts_change_in(*backend, "plain", nullptr, "new-plain", "pw-plain"), 1);
  const std::string after = read_file(path);
  EXPECT_EQ(after.find("pw-plain"), std::string::npos);
  EXPECT_EQ(after.find("new-plain"), std::string::npos);
  const size_t line = after.find("\nplain:");
  ASSERT_NE(line, std::string::npos);
  const std::string changed = after.substr(line + 1, after.find('\n', line + 1) - line - 1);
  EXPECT_EQ(changed.rfind("plain:$y$", 0), 0u) << changed;
  EXPECT_EQ(changed.substr(changed.size() - tail.size()), tail);
  EXPECT_EQ(after.substr(0, line), text.substr(0, text.find("\nplain:")));
  EXPECT_EQ(accounts_check_in(*backend, "plain", nullptr, "new-plain"), 1);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST(FileBackends, NewHashesUseTheConfiguredScheme) {
  struct {
    const char *name;
    const char *prefix;
  } const schemes[] = {
      {"yescrypt", "$y$"},
      {"{BLF-CRYPT}", "{BLF-CRYPT}$2y$"},
      {"sha512-crypt", "{SHA512-CRYPT}$6$"},
      {"ARGON2ID", "{ARGON2ID}$argon2id$v=19$"},
  };
  TempDir dir;
  for (const auto &s : schemes) {
    new_hash_scheme scheme;
    ASSERT_TRUE(password_scheme_parse(s.name, &scheme)) << s.name;
    password_hash_set_scheme(scheme);
    EXPECT_EQ(accounts_set(dir.path().c_str(), "alice", "pw"), 1);
    const std::string text = read_file(dir.file("accounts"));
    EXPECT_EQ(text.rfind(std::string("alice:") + s.prefix, 0), 0u) << text;
    EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "pw"), 1) << s.name;
    EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "pw2"), 0) << s.name;
  }
  password_hash_set_scheme(new_hash_scheme::yescrypt);
  new_hash_scheme ignored;
  for (const char *bad : {"", "PLAIN", "CLEAR", "MD5-CRYPT", "{yescrypt", "yescrypt2"})
    EXPECT_FALSE(password_scheme_parse(bad, &ignored)) << bad;
}

// What each step costs in hashes, counted by the pool: an unknown or locked
// account costs what a wrong password costs, and a change after a login
// needs one new hash (the login's proof stands for the current password)
// unless another change came between.
TEST(FileBackends, HashesPerStep) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "old"), 1);
  ASSERT_EQ(accounts_set(dir.path().c_str(), "locked", "pw"), 1);
  ASSERT_TRUE(lock_in_file(dir.file("accounts"), "locked"));
  auto backend = file_backend_open(dir.file("accounts"));
  char user[256], block[256];
  const auto cost = [](const std::function<void()> &step) {
    const uint64_t before = password_hash_count();
    step();
    return password_hash_count() - before;
  };
  password_hash_spend("");  // the stand-in hash itself is made at its first use
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_lookup_in(*backend, "nobody", user, block), 0); }), 1u);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_lookup_in(*backend, "bad:name", user, block), 0); }), 1u);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_lookup_in(*backend, "alice", user, block), 1); }), 0u);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_check_in(*backend, "locked", block, "pw"), 0); }), 1u);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_check_in(*backend, "alice", block, "wrong"), 0); }), 1u);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_check_in(*backend, "alice", block, "old"), 1); }), 1u);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_change_in(*backend, "alice", block, "new-password", "old"), 1); }), 1u);
  // The stored hash changed since the proof was made: hashed again (and
  // refused, the current password being the old one).
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_change_in(*backend, "alice", block, "newer-password", "old"), 0); }), 1u);
  // A block that proves nothing (cleared, or garbled) means a full check.
  char garbled[256];
  ASSERT_EQ(accounts_check_in(*backend, "alice", garbled, "new-password"), 1);
  garbled[20] ^= 1;
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_change_in(*backend, "alice", garbled, "newer-pw", "new-password"), 1); }),
            2u);
  // A proof for one account does not carry over to another.
  ASSERT_EQ(accounts_set(dir.path().c_str(), "bob", "newer-pw"), 1);
  ASSERT_EQ(accounts_check_in(*backend, "alice", block, "newer-pw"), 1);
  EXPECT_EQ(cost([&] { EXPECT_EQ(accounts_change_in(*backend, "bob", block, "bobs-pw-1", "newer-pw"), 1); }), 2u);
}

}  // namespace
