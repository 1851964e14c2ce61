// What a crash between a writer's create and its rename leaves behind is
// removed at the next start, and nothing else is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/accounts/accounts.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

// Each test fills a fresh directory, calls accounts_remove_leftovers on it, and checks both the
// returned count and the names that remain. The helper uses lstat, which looks at the name itself,
// so a symbolic link counts as present whatever its target.
bool exists_unfollowed(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(AccountsLeftovers, OnlyTheWritersOwnTemporaryFilesAreRemoved) {
  TempDir dir;
  TempDir elsewhere;
  ASSERT_EQ(accounts_set(dir.path().c_str(), "alice", "pw"), 1);
  const std::string accounts_before = read_file(dir.file("accounts"));
  const std::string outside = elsewhere.file("precious");
  ASSERT_TRUE(write_file(outside, "keep me\n"));

  // Six letters or digits follow the second dot in both names; these two files make up the count
  // of 2 expected below.
  for (const char *name : {"accounts.new.AbC123", "accounts.new.zz9ZZ0"})
    ASSERT_TRUE(write_file(dir.file(name), "alice:$y$old-hash\n"));
  struct {
    const char *name;
    const char *why;
  } const kept[] = {
      {"accounts.new.abc", "too short for the pattern"},
      {"accounts.new.AbC1234", "too long"},
      {"accounts.new.AbC-12", "not a letter or digit"},
      {"accounts.old.AbC123", "another infix"},
      {"other.new.AbC123", "another file's temporary"},
  };
  for (const auto &k : kept) ASSERT_TRUE(write_file(dir.file(k.name), "x\n"));
  // This name and Dir123 below both fit the pattern, so only their file type can keep them.
  ASSERT_EQ(symlink(outside.c_str(), dir.file("accounts.new.Lnk123").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("accounts.new.Dir123").c_str(), 0700), 0);

  EXPECT_EQ(accounts_remove_leftovers(dir.path().c_str()), 2);
  EXPECT_FALSE(exists_unfollowed(dir.file("accounts.new.AbC123")));
  EXPECT_FALSE(exists_unfollowed(dir.file("accounts.new.zz9ZZ0")));
  for (const auto &k : kept) EXPECT_TRUE(exists_unfollowed(dir.file(k.name))) << k.why;
  // A symbolic link is neither followed nor removed; a directory stays.
  EXPECT_TRUE(exists_unfollowed(dir.file("accounts.new.Lnk123")));
  EXPECT_EQ(read_file(outside), "keep me\n");
  EXPECT_TRUE(exists_unfollowed(dir.file("accounts.new.Dir123")));
  EXPECT_EQ(read_file(dir.file("accounts")), accounts_before);
  // A second run finds nothing more: the link and the directory that stay are not counted.
  EXPECT_EQ(accounts_remove_leftovers(dir.path().c_str()), 0);
}

TEST(AccountsLeftovers, ABaseDirectoryWithoutAccountsIsCleanedToo) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("accounts.new.AAAAAA"), "stale\n"));
  EXPECT_EQ(accounts_remove_leftovers(dir.path().c_str()), 1);
  // A base directory that does not exist gives -1, which keeps it apart from 0 for nothing to
  // remove.
  EXPECT_EQ(accounts_remove_leftovers(dir.file("missing").c_str()), -1);
}

}  // namespace
