// MoveFileExA: replacing and non-replacing renames, their errors, and a
// replacement that never leaves the target missing.
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using halvern_test::read_file;
using halvern_test::write_file;
using ktest::sentinel;

// Checks renames by running a table of steps against one temporary directory, then by watching a
// target while it is replaced over and over. The steps share files and depend on their order,
// since each starts from what the one before left in "from" and "target". A step compares the
// result, the last error and the file contents, so a refused move must also be shown to have
// changed nothing.
TEST(MoveFile, RenamesReplacesAndRefuses) {
  halvern_test::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
  auto w = [&](const char *name) { return dir.windows_file(name); };
  struct step {
    const char *what;
    const char *source_text;  // written to "from" first (null: left as it is)
    std::string from, to;
    DWORD flags;
    BOOL result;
    DWORD error;
    const char *target_after;  // contents of target_file afterwards (null: must not exist)
    const char *target_file;
  };
  ASSERT_TRUE(write_file(dir.file("target"), "old"));
  // "kept" stays in "from" after the refused rename, and the next step moves it to sub/moved. That
  // leaves no source for the missing-source step. The "x" written later must survive each refusal
  // after it, so adding or reordering steps means tracing these contents again.
  const step steps[] = {
      {"replace", "new", w("from"), w("target"), MOVEFILE_REPLACE_EXISTING, TRUE, sentinel, "new", "target"},
      {"replace, writing through", "newer", w("from"), w("target"), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
       TRUE, sentinel, "newer", "target"},
      {"target name in another case", "third", w("from"), w("TARGET"), MOVEFILE_REPLACE_EXISTING, TRUE, sentinel,
       "third", "target"},
      {"existing target without replace", "kept", w("from"), w("target"), 0, FALSE, ERROR_ALREADY_EXISTS, "third",
       "target"},
      {"new name without replace", nullptr, w("from"), w("sub\\moved"), MOVEFILE_WRITE_THROUGH, TRUE, sentinel, "kept",
       "sub/moved"},
      {"missing source", nullptr, w("from"), w("other"), MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_FILE_NOT_FOUND,
       nullptr, "other"},
      {"missing source directory", nullptr, w("none\\from"), w("other"), 0, FALSE, ERROR_PATH_NOT_FOUND, nullptr,
       "other"},
      {"missing target directory", "x", w("from"), w("none\\to"), MOVEFILE_REPLACE_EXISTING, FALSE,
       ERROR_PATH_NOT_FOUND, nullptr, "none/to"},
      {"a directory as target", nullptr, w("from"), w("sub"), MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_ACCESS_DENIED,
       "x", "from"},
      {"another drive", nullptr, w("from"), "D:\\to", MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_PATH_NOT_FOUND, "x",
       "from"},
      {"a flag not supported", nullptr, w("from"), w("other"), MOVEFILE_REPLACE_EXISTING | 0x2, FALSE,
       ERROR_INVALID_PARAMETER, nullptr, "other"},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    // A null text leaves "from" as the previous step left it, present or absent.
    if (s.source_text) {
      ASSERT_TRUE(write_file(dir.file("from"), s.source_text));
    }
    SetLastError(sentinel);
    EXPECT_EQ(MoveFileExA(s.from.c_str(), s.to.c_str(), s.flags), s.result);
    // Successful steps list the sentinel as their error, which shows that last error was not
    // touched.
    EXPECT_EQ(GetLastError(), s.error);
    struct stat st;
    if (s.target_after)
      EXPECT_EQ(read_file(dir.file(s.target_file)), s.target_after);
    else
      EXPECT_NE(stat(dir.file(s.target_file).c_str(), &st), 0);
    if (s.result) {
      EXPECT_NE(stat(dir.file("from").c_str(), &st), 0) << "the source name is gone";
    }
  }
  // The host tells the two spellings apart, so a move to "TARGET" must find and replace the
  // existing "target" instead of adding a second file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("TARGET"))) << "the existing spelling was replaced";

  SetLastError(sentinel);
  EXPECT_FALSE(MoveFileExA(nullptr, w("to").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A replacement done as delete and then rename would leave a short gap. The watcher polls the name
// throughout 300 replacements and counts each failed stat.
TEST(MoveFile, ReplacedTargetIsNeverMissing) {
  halvern_test::TempDir dir;
  ASSERT_TRUE(write_file(dir.file("target"), "0"));
  std::string target = dir.file("target");
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::thread watcher([&] {
    struct stat st;
    while (!done.load())
      if (stat(target.c_str(), &st) != 0) missing.fetch_add(1);
  });
  int failures = 0;
  for (int i = 1; i <= 300; ++i) {
    // The move uses up "next", so each round writes it again. The number written tells the rounds
    // apart, and the final "300" proves that the last one landed.
    if (!write_file(dir.file("next"), std::to_string(i)) ||
        !MoveFileExA(dir.windows_file("next").c_str(), dir.windows_file("target").c_str(), MOVEFILE_REPLACE_EXISTING))
      ++failures;
  }
  // Must come before the join, because the watcher loops until it sees the flag.
  done.store(true);
  watcher.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(read_file(target), "300");
}

}  // namespace
