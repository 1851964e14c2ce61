// The account file's index: it answers what a search of the file answers,
// sees every way another program edits the file (read again only then),
// never lets a change work from a stale copy, and serves many threads while
// the file is replaced under them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/account_index.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/hashing/password_hash.h"
#include "host_accounts/account_fixture.h"
#include "host_accounts/account_index_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::read_file;
using halvern_test::settle_account_file;
using halvern_test::TempDir;
using halvern_test::write_file;

std::string bracketed(std::string_view stored) {
  std::string shown = "[";
  shown.append(stored);
  shown += ']';
  return shown;
}

// What the index says of name: "" when the file has no such account, else
// the stored hash in brackets (so that an empty hash shows).
std::string indexed(account_index &index, const std::string &name) {
  std::string stored;
  account_file_version version;
  bool found = false;
  if (index.find(name, &stored, &version, &found) != 1) return "(unread)";
  return found ? bracketed(stored) : "";
}

// What a search of the file's text says, in the same form.
std::string searched(const std::string &path, const std::string &name) {
  const std::string text = read_file(path);
  account_entry entry;
  return account_file_find(text, name, &entry) ? bracketed(account_entry_hash(text, entry)) : "";
}

// Another program's replace: a new file renamed over the old one.
bool replace_by_rename(const std::string &path, const std::string &text) {
  return write_file(path + ".admin", text) && ::rename((path + ".admin").c_str(), path.c_str()) == 0;
}

// Another program's write in place that puts the old modification time
// back (as an editor or a copy that keeps times may): only the change time
// and the content tell.
bool rewrite_keeping_mtime(const std::string &path, const std::string &text) {
  struct stat before;
  if (::stat(path.c_str(), &before) != 0) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const timespec times[2] = {before.st_atim, before.st_mtim};
  const bool timed = ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && written && timed;
}

bool append_in_place(const std::string &path, const std::string &text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

TEST(AccountIndex, AnswersWhatASearchOfTheFileAnswers) {
  TempDir dir;
  const std::string path = dir.file("users");
  const std::string text = "# alice:{PLAIN}commented\r\n"
                           "alice:{PLAIN}a:1000:1000::/home/alice:/bin/sh\r\n"
                           "\n"
                           "dup:{PLAIN}first\n"
                           "user@example.org:{PLAIN}at\n"
                           "dup:{PLAIN}second\n"
                           "no colon here\n"
                           "trailing:{PLAIN}t:::\n"
                           "empty::1000\n"
                           "long:{PLAIN}" + std::string(70000, 'x') + "\n"
                           "last:{PLAIN}no newline at the end";
  ASSERT_TRUE(write_file(path, text));
  account_index index(path);
  for (const char *name : {"alice", "dup", "user@example.org", "trailing", "empty", "long", "last", "# alice",
                           "nobody", "no colon here", "ali", "user"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(indexed(index, name), searched(path, name));
  }
  EXPECT_EQ(indexed(index, "dup"), "[{PLAIN}first]");
  EXPECT_EQ(indexed(index, "empty"), "[]");
}

TEST(AccountIndex, MissingAndUnreadableFilesAreTold) {
  TempDir dir;
  account_index index(dir.file("users"));
  std::string stored;
  account_file_version version;
  bool found = true;
  EXPECT_EQ(index.find("alice", &stored, &version, &found), 0);
  ASSERT_TRUE(write_file(dir.file("users"), "alice:{PLAIN}a\n"));
  EXPECT_EQ(indexed(index, "alice"), "[{PLAIN}a]");
  ASSERT_EQ(::unlink(dir.file("users").c_str()), 0);
  EXPECT_EQ(index.find("alice", &stored, &version, &found), 0);  // an account removed with its file is gone
  ASSERT_EQ(::mkdir(dir.file("users").c_str(), 0700), 0);
  EXPECT_EQ(index.find("alice", &stored, &version, &found), -1);
}

// Each way another program edits the file, made after the index was built
// and trusted, and made at once after the file was written (within the same
// tick of the file system's clock as likely as not): the next look-up sees
// the edit every time. Same-size edits leave size alone, and the rewrite
// puts the old modification time back.
TEST(AccountIndex, SeesEveryEditByAnotherProgram) {
  const std::string before = "alice:{PLAIN}old-1\nbob:{PLAIN}bobs\n";
  struct {
    const char *label;
    bool (*edit)(const std::string &path, const std::string &text);
    std::string after;
  } const cases[] = {
      {"replace by rename, same size", replace_by_rename, "alice:{PLAIN}new-1\nbob:{PLAIN}bobs\n"},
      {"rewrite in place, same size, old mtime", rewrite_keeping_mtime, "alice:{PLAIN}new-2\nbob:{PLAIN}bobs\n"},
      {"rewrite in place, account removed", rewrite_keeping_mtime, "bob:{PLAIN}bobs\n"},
      {"append in place", append_in_place, "carol:{PLAIN}c\nalice:{PLAIN}ignored\n"},
  };
  for (const auto &c : cases)
    for (const bool settled : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (settled ? ", index trusted" : ", at once"));
      TempDir dir;
      const std::string path = dir.file("users");
      ASSERT_TRUE(write_file(path, before));
      if (settled) settle_account_file(path);
      account_index index(path);
      ASSERT_EQ(indexed(index, "alice"), "[{PLAIN}old-1]");
      ASSERT_TRUE(c.edit(path, c.after));
      for (const char *name : {"alice", "bob", "carol"}) EXPECT_EQ(indexed(index, name), searched(path, name)) << name;
    }
}

// Once built and trusted, the index answers without reading the file, for
// known and unknown names alike; a change of the file costs one read.
TEST(AccountIndex, ReadsTheFileOnlyWhenItChanged) {
  TempDir dir;
  const std::string path = dir.file("users");
  ASSERT_TRUE(write_file(path, "alice:{PLAIN}a\nbob:{PLAIN}b\n"));
  settle_account_file(path);
  account_index index(path);
  unsigned long reads = account_file_read_count();
  ASSERT_EQ(indexed(index, "alice"), "[{PLAIN}a]");
  EXPECT_EQ(account_file_read_count() - reads, 1u);
  reads = account_file_read_count();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(indexed(index, "bob"), "[{PLAIN}b]");
    EXPECT_EQ(indexed(index, "nobody"), "");
  }
  EXPECT_EQ(account_file_read_count() - reads, 0u);
  ASSERT_TRUE(replace_by_rename(path, "alice:{PLAIN}A\n"));
  reads = account_file_read_count();
  EXPECT_EQ(indexed(index, "alice"), "[{PLAIN}A]");
  EXPECT_EQ(indexed(index, "bob"), "");
  EXPECT_GE(account_file_read_count() - reads, 1u);
}

// A change through the back end after an administrator's edit keeps the
// edit, every byte of it, and is refused as stale when the edit changed the
// account it was to change: the change compares against the file, never
// against what the index held.
TEST(AccountIndex, AChangeAfterAnExternalEditKeepsTheEdit) {
  TempDir dir;
  const std::string path = dir.file("users");
  ASSERT_TRUE(write_file(path, "alice:{PLAIN}old:1000:1000::/home/alice:/bin/sh\nbob:{PLAIN}bobs\n"));
  settle_account_file(path);
  ASSERT_TRUE(password_hash_prepare());
  const std::unique_ptr<account_backend> backend = file_backend_open(path, true);
  std::string stored;
  ASSERT_EQ(backend->lookup("alice", &stored), 1);
  ASSERT_EQ(stored, "{PLAIN}old");

  const std::string edited = "# edited by hand\r\nalice:{PLAIN}old:1000:1000::/home/alice:/bin/sh\r\n"
                             "carol@example.org:{PLAIN}c:::\nbob:{PLAIN}bobs\n";
  ASSERT_TRUE(replace_by_rename(path, edited));
  ASSERT_EQ(backend->change("alice", stored, "old", "new"), 1);
  const std::string now = read_file(path);
  account_entry entry;
  ASSERT_TRUE(account_file_find(now, "alice", &entry));
  const std::string new_hash(account_entry_hash(now, entry));
  EXPECT_EQ(now, "# edited by hand\r\nalice:" + new_hash + ":1000:1000::/home/alice:/bin/sh\r\n"
                 "carol@example.org:{PLAIN}c:::\nbob:{PLAIN}bobs\n");
  EXPECT_EQ(backend->check("alice", new_hash, "new"), 1);

  // bob's hash changed by hand after the back end looked it up.
  ASSERT_EQ(backend->lookup("bob", &stored), 1);
  const std::string by_hand = std::string(now).replace(now.find("{PLAIN}bobs"), 11, "{PLAIN}hand");
  ASSERT_TRUE(rewrite_keeping_mtime(path, by_hand));
  EXPECT_EQ(backend->change("bob", stored, "bobs", "new"), 2);
  EXPECT_EQ(read_file(path), by_hand);
}

// Many threads look names up while another program replaces the file, over
// and over: every answer is one of the file's versions, never a miss.
TEST(AccountIndex, ManyThreadsLookUpWhileTheFileIsReplaced) {
  TempDir dir;
  const std::string path = dir.file("users");
  const std::string versions[] = {"alice:{PLAIN}one\nbob:{PLAIN}one\n", "alice:{PLAIN}two\nbob:{PLAIN}two\n",
                                  "# three\nbob:{PLAIN}three\nalice:{PLAIN}three\n"};
  ASSERT_TRUE(write_file(path, versions[0]));
  const std::unique_ptr<account_backend> backend = file_backend_open(path, true);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < 20000 && !done.load(); ++i) {
        std::string stored;
        const char *name = (t + i) % 2 ? "alice" : "bob";
        if (backend->lookup(name, &stored) != 1 ||
            (stored != "{PLAIN}one" && stored != "{PLAIN}two" && stored != "{PLAIN}three"))
          ++wrong;
      }
    });
  // By rename only: a rewrite in place is seen half-written at times (it
  // truncates first), a replace is whole at every instant.
  bool edited = true;
  for (int i = 0; i < 300 && edited; ++i) edited = replace_by_rename(path, versions[i % 3]);
  done.store(true);
  for (std::thread &r : readers) r.join();
  EXPECT_TRUE(edited);
  EXPECT_EQ(wrong.load(), 0);
  std::string stored;
  ASSERT_EQ(backend->lookup("alice", &stored), 1);
  EXPECT_EQ(stored, "{PLAIN}three");  // the last version (299 % 3 == 2)
}

}  // namespace
