// Setting and changing passwords: what the rewritten file keeps, and many
// writers at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/accounts.h"
#include "host_accounts/account_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::hash_of;
using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

// Runs the account entries in process against an "accounts" file in a temporary directory that
// each test makes for itself. The outcome is judged from two sides: by the return codes, 1 for
// done and 0 for refused, and by reading the file itself for its bytes, line count and permission
// bits. Three tests end by listing the directory, where only the account file and its lock file
// may remain. The concurrency tests let their threads count results in atomics and look at the
// file only after every thread is joined.
std::vector<std::string> directory_entries(const std::string &dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, which fails the comparison with the
  // expected names.
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// The password of an account of the concurrency tests after `round`
// changes: "p0" at first, then "p<round>-<name>".
std::string password_after(int round, const std::string &name) {
  std::string password = "p";
  password += std::to_string(round);
  // Round 0 leaves the name out because it must equal the "p0" that the test hashes for all
  // accounts beforehand; round 2 of user7 gives "p2-user7".
  if (round > 0) {
    password += '-';
    password += name;
  }
  return password;
}

mode_t permission_bits(const std::string &path) {
  // Zeroed so that a failed stat yields mode 0, which matches none of the expected permissions.
  struct stat st {};
  stat(path.c_str(), &st);
  // Drops the file type bits: a regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
}

TEST(AccountsSet, CreatesTheFilePrivatelyAndStoresNoClearText) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "first-Secret"), 1);
  const std::string text = read_file(dir.file("accounts"));
  EXPECT_EQ(permission_bits(dir.file("accounts")), 0600u);
  EXPECT_EQ(text.find("first-Secret"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a prefix test; "$y$" marks
  // a yescrypt hash.
  EXPECT_EQ(text.rfind("alice:$y$", 0), 0u) << text;
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "first-Secret"), 1);

  // Setting again replaces the line instead of adding one.
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "second"), 1);
  ASSERT_EQ(accounts_set(dir.path().c_str(), "bob", "bobs"), 1);
  const std::string after = read_file(dir.file("accounts"));
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << after;
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "first-Secret"), 0);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "second"), 1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "bob", "bobs"), 1);
  EXPECT_EQ(directory_entries(dir.path()), (std::vector<std::string>{"accounts", "accounts.lock"}));
}

TEST(AccountsSet, RefusesNamesThatCouldNeverBeFoundAndEmptyPasswords) {
  TempDir dir;
  // A colon ends the name field, a line feed ends the line and a leading # makes a comment; 256
  // characters would leave no room for the NUL in a 256-byte name buffer like those the lookups
  // here use.
  for (const std::string &name : std::vector<std::string>{"", "a:b", "tab\tname", "line\nname", "#comment", std::string(256, 'x')})
    EXPECT_EQ(accounts_set(dir.path().c_str(), name.c_str(), "pw"), 0) << name;
  EXPECT_EQ(accounts_set(dir.path().c_str(), "alice", ""), 0);
  // Holds as long as none of the refused calls has written a line.
  EXPECT_EQ(read_file(dir.file("accounts")), "");
}

TEST(AccountsChange, ReplacesOnlyTheHashAndKeepsEveryOtherByte) {
  TempDir dir;
  const std::string old_hash = hash_of("old");
  // The line to change sits among look-alikes: a commented bob and a second bob line follow it,
  // one line has no colon, some end in CRLF, and the last has no line feed. Only the hash between
  // head and tail may differ afterwards.
  const std::string head = "# kept comment\n\nnot an account line\r\nalice:" + hash_of("a") + "\r\nbob:";
  const std::string tail = ":1000:extra fields\n#bob:commented\nbob:" + hash_of("b2") + "\nlast:*";
  ASSERT_TRUE(write_file(dir.file("accounts"), head + old_hash + tail));
  // Differs from the 0600 of a newly created file, so the later check shows that the rewrite
  // carries the old mode over.
  ASSERT_EQ(chmod(dir.file("accounts").c_str(), 0640), 0);

  EXPECT_EQ(accounts_change(dir.path().c_str(), "bob", "new-password", "wrong"), 0);
  EXPECT_EQ(read_file(dir.file("accounts")), head + old_hash + tail);

  ASSERT_EQ(accounts_change(dir.path().c_str(), "bob", "new-password", "old"), 1);
  const std::string text = read_file(dir.file("accounts"));
  // Makes sure the head and tail compared next cannot overlap and that something stands between
  // them.
  ASSERT_GT(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("new"), std::string::npos);
  EXPECT_EQ(permission_bits(dir.file("accounts")), 0640u);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "bob", "new-password"), 1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "bob", "old"), 0);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "a"), 1);

  // Appending to a file whose last line has no LF starts a new line.
  ASSERT_EQ(accounts_set(dir.path().c_str(), "carol", "c"), 1);
  EXPECT_EQ(read_file(dir.file("accounts")).substr(text.size(), 7), "\ncarol:");
  EXPECT_EQ(accounts_check(dir.path().c_str(), "carol", "c"), 1);
  EXPECT_EQ(directory_entries(dir.path()), (std::vector<std::string>{"accounts", "accounts.lock"}));
}

TEST(AccountsChange, RefusesUnknownAccountsAndEmptyNewPasswords) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "pw"), 1);
  const std::string before = read_file(dir.file("accounts"));
  // The password is right here, so the refusal comes from the name: "Alice" is not "alice".
  EXPECT_EQ(accounts_change(dir.path().c_str(), "Alice", "new-password", "pw"), 0);
  EXPECT_EQ(accounts_change(dir.path().c_str(), "nobody", "new-password", "pw"), 0);
  EXPECT_EQ(accounts_change(dir.path().c_str(), "alice", "", "pw"), 0);
  EXPECT_EQ(read_file(dir.file("accounts")), before);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "pw"), 1);
}

// Fifty writers on fifty accounts, each changing its password several
// times, while readers keep looking every account up: nothing may be lost,
// duplicated or ever missing.
TEST(AccountsConcurrency, ParallelChangesOfDifferentAccountsLoseNothing) {
  TempDir dir;
  constexpr int accounts = 50;
  constexpr int rounds = 3;
  std::string file = "# fifty accounts\n";
  for (int i = 0; i < accounts; ++i) file += "user" + std::to_string(i) + ":" + hash_of("p0") + "\n";
  ASSERT_TRUE(write_file(dir.file("accounts"), file));

  std::atomic<bool> writing{true};
  std::atomic<int> missing{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&, r] {
      char user_name[256];
      char account[256];
      // The bound ends a reader even if writing stays true; adding r makes the four readers start
      // on different accounts.
      for (int n = 0; writing.load() && n < 200000; ++n) {
        const std::string name = "user" + std::to_string((n + r) % accounts);
        if (accounts_lookup(dir.path().c_str(), name.c_str(), user_name, account) != 1) ++missing;
      }
    });
  std::vector<std::thread> writers;
  for (int i = 0; i < accounts; ++i)
    writers.emplace_back([&, i] {
      const std::string name = "user" + std::to_string(i);
      for (int round = 1; round <= rounds; ++round) {
        const std::string current = password_after(round - 1, name);
        const std::string next = password_after(round, name);
        // Each round needs the password of the round before, so a change that another writer
        // overwrote would also show up as a refusal in the next round.
        if (accounts_change(dir.path().c_str(), name.c_str(), next.c_str(), current.c_str()) != 1) ++refused;
      }
    });
  for (auto &t : writers) t.join();
  // Must come after the writers are joined, so that lookups run during all the changes, and before
  // the readers are joined, since this flag is what tells them to stop.
  writing = false;
  for (auto &t : readers) t.join();

  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  const std::string text = read_file(dir.file("accounts"));
  EXPECT_EQ(text.rfind("# fifty accounts\n", 0), 0u);
  // Fifty account lines and the comment line make 51.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), accounts + 1);
  for (int i = 0; i < accounts; ++i) {
    const std::string name = "user" + std::to_string(i);
    size_t lines = 0;
    // The line feed in front and the colon behind make the match a whole name: "user1" does not
    // count "user10". The first account is found too, as the comment line stands above it.
    for (size_t at = text.find("\n" + name + ":"); at != std::string::npos; at = text.find("\n" + name + ":", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << name;
    const std::string final_password = password_after(rounds, name);
    EXPECT_EQ(accounts_check(dir.path().c_str(), name.c_str(), final_password.c_str()), 1) << name;
  }
  EXPECT_EQ(directory_entries(dir.path()), (std::vector<std::string>{"accounts", "accounts.lock"}));
}

// Two changes of one account racing: at most one may win with the old
// password, and the file ends with exactly one line for it.
TEST(AccountsConcurrency, RacingChangesOfOneAccountLetOneWin) {
  TempDir dir;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "old"), 1);
  std::atomic<int> changed{0};
  std::vector<std::thread> racers;
  const std::vector<std::string> passwords = {"new-pw-a", "new-pw-b", "new-pw-c", "new-pw-d"};
  // Each call adds 1 when it wins and 0 when refused, so the sum counts the winners. All four
  // offer "old", which stops matching once the first change is in the file.
  for (const auto &password : passwords)
    racers.emplace_back([&, password] { changed += accounts_change(dir.path().c_str(), "alice", password.c_str(), "old"); });
  for (auto &t : racers) t.join();
  EXPECT_EQ(changed.load(), 1);
  int valid = 0;
  // Counts how many of the four new passwords the file now accepts; it has to be the winner's
  // alone.
  for (const auto &password : passwords) valid += accounts_check(dir.path().c_str(), "alice", password.c_str());
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(accounts_check(dir.path().c_str(), "alice", "old"), 0);
  const std::string text = read_file(dir.file("accounts"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
