// Directory enumeration over a real directory, the wildcard matcher and
// the name part of a path.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "textfile/find_entries.h"

namespace {

TEST(WildcardMatch, TriesEveryRunOfAStar) {
  struct match_case {
    const char *pattern;
    const char *name;
    int match;
  };
  const match_case cases[] = {
      {"*.txt", "a.b.txt", 1}, {"*.txt", "a.txt.bak", 0}, {"a?c", "ABC", 1},  {"A?C", "abc", 1},
      {"?", "", 0},            {"?", "x", 1},             {"??", "x", 0},     {"*", "", 1},
      {"*", "anything", 1},    {"", "", 1},               {"", "a", 0},       {"x*", "x", 1},
      {"x*", "y", 0},          {"*s", "sales", 1},        {"*a", "aba", 1},   {"*s", "cars", 1},
      {"*s", "sale", 0},       {"*.*", "noext", 0},       {"*.*", "a.", 1},   {"a*b*c", "aXbYc", 1},
      {"a*b*c", "abcbc", 1},   {"a*b*c", "aXbY", 0},      {"*?", "", 0},      {"*?", "x", 1},
      {"abc", "ab", 0},        {"ab", "abc", 0},          {"*ab", "aab", 1},  {"*x*", "abc", 0},
  };
  for (const match_case &c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << "'" << c.pattern << "' / '" << c.name << "'";

  // Many stars against a long name that fails at the very end: answered
  // at once, not by trying every combination of runs.
  const std::string name(80, 'a');
  EXPECT_EQ(wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str()), 0);
  EXPECT_EQ(wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*", name.c_str()), 1);
}

TEST(PathBasename, NamePartBehindTheLastSeparator) {
  struct name_case {
    const char *path;
    size_t offset;
  };
  const name_case cases[] = {
      {"C:\\dir\\a.txt", 7}, {"C:a.txt", 2},    {"a.txt", 0},   {"dir\\", 4},
      {"", 0},               {"\\name", 1},     {"/*.txt", 1},  {"dir/sub\\x", 8},
  };
  for (const name_case &c : cases) EXPECT_EQ(path_basename(c.path), c.path + c.offset) << c.path;
}

// A directory with plain files, dot-named (hidden) entries and
// sub-directories.
class FindEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"a.txt", "b.TXT", "x.y.txt", "noext", "sales", "cars", ".hidden", "LongFileName.text"})
      ASSERT_TRUE(halvern_test::write_file(dir_.file(name), "12345"));
    for (const char *name : {"sub", ".hdir"}) std::filesystem::create_directory(dir_.file(name));
  }

  std::string pattern(const std::string &name) const { return dir_.windows_file(name); }

  // Every accepted name, sorted; closes the enumeration.
  std::vector<std::string> names(const std::string &path, uint32_t selection, uint32_t flags) {
    std::vector<std::string> found;
    find_record record;
    if (find_first(path.c_str(), &record, selection, flags) != 0) {
      EXPECT_EQ(record.state, nullptr);
      return found;
    }
    do found.push_back(record.name);
    while (find_next(&record) == 0);
    EXPECT_EQ(find_next(&record), -1);  // stays at the end
    EXPECT_EQ(find_close(&record), 1);
    std::sort(found.begin(), found.end());
    return found;
  }

  halvern_test::TempDir dir_;
};

using names_list = std::vector<std::string>;

TEST_F(FindEntries, AttributeSelectionsFlagsAndPatterns) {
  const names_list plain = {"LongFileName.text", "a.txt", "b.TXT", "cars", "noext", "sales", "x.y.txt"};
  auto with = [&plain](names_list more) {
    more.insert(more.end(), plain.begin(), plain.end());
    std::sort(more.begin(), more.end());
    return more;
  };
  struct find_case {
    const char *name_part;
    uint32_t selection;
    uint32_t flags;
    names_list expected;
  };
  const find_case cases[] = {
      // Selection 0: plain entries only, no hidden ones, no directories, no "." and "..".
      {"*.*", 0, 0, plain},
      {"*", 0, 0, plain},
      // Flag 0x10 keeps "*.*", so only names with a dot pass.
      {"*.*", 0, 0x10, {"LongFileName.text", "a.txt", "b.TXT", "x.y.txt"}},
      {"*.txt", 0, 0, {"a.txt", "b.TXT", "x.y.txt"}},
      {"*s", 0, 0, {"cars", "sales"}},
      {"?oext", 0, 0, {"noext"}},
      // Directories (hidden ones too) need the selection bit 0x10.
      {"*", 0x10, 0, with({".", "..", ".hdir", "sub"})},
      {"*", 0x10, 0x1000, {".", "..", ".hdir", "sub"}},
      // The archive bit lets a hidden file through.
      {"*", 0x20, 0, with({".hidden"})},
      {"*", 0x2, 0, with({".hdir", ".hidden"})},
      {"*", 0x2, 0x1000, {".hdir", ".hidden"}},
      // No wildcard in the name part: only the attribute filter applies.
      {"a.txt", 0, 0, {"a.txt"}},
      {"sub", 0, 0, {}},
      {"sub", 0x10, 0, {"sub"}},
      {"nothing*", 0x30, 0, {}},
  };
  for (const find_case &c : cases) {
    SCOPED_TRACE(std::string(c.name_part) + " selection " + std::to_string(c.selection) + " flags " +
                 std::to_string(c.flags));
    EXPECT_EQ(names(pattern(c.name_part), c.selection, c.flags), c.expected);
  }
  // Devices count as special entries.
  EXPECT_EQ(names("C:\\dev\\null", 0, 0), names_list{});
  EXPECT_EQ(names("C:\\dev\\null", 0x40, 0), names_list{"null"});
}

TEST_F(FindEntries, RecordFieldsAndOptionalParts) {
  // Last write on 5 January 2004, 09:05:06 local time.
  std::tm local = {};
  local.tm_year = 2004 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 6;
  local.tm_isdst = -1;
  const utimbuf times = {std::mktime(&local), std::mktime(&local)};
  ASSERT_EQ(utime(dir_.file("LongFileName.text").c_str(), &times), 0);

  find_record record;
  ASSERT_EQ(find_first(pattern("LongFileName.text").c_str(), &record, 0, 0), 0);
  EXPECT_STREQ(record.name, "LongFileName.text");
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(record.attributes, static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(record.dos_date, ((2004 - 1980) << 9) | (1 << 5) | 5);
  EXPECT_EQ(record.dos_time, (9 << 11) | (5 << 5) | (6 / 2));
  // Without flags the short name and the file times stay zero.
  EXPECT_STREQ(record.short_name, "");
  EXPECT_EQ(record.last_write_time.dwLowDateTime | record.last_write_time.dwHighDateTime, 0u);
  EXPECT_EQ(find_close(&record), 1);
  EXPECT_EQ(record.state, nullptr);
  EXPECT_EQ(find_close(&record), 0);  // already closed: nothing changes
  EXPECT_STREQ(record.name, "LongFileName.text");

  ASSERT_EQ(find_first(pattern("LongFileName.text").c_str(), &record, 0, 0x2 | 0x4), 0);
  EXPECT_GT(std::strlen(record.short_name), 0u);
  EXPECT_LE(std::strlen(record.short_name), 12u);
  EXPECT_NE(record.last_write_time.dwHighDateTime, 0u);
  EXPECT_NE(record.creation_time.dwHighDateTime, 0u);
  EXPECT_NE(record.last_access_time.dwHighDateTime, 0u);
  find_close(&record);
}

// The record is reused from entry to entry: an entry whose time the DOS
// format cannot hold gets zero date and time, not the previous entry's.
TEST_F(FindEntries, AnEntryOutsideTheDosYearsGetsNoStaleDate) {
  const std::string sub = dir_.file("dated");
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  struct dated {
    const char *name;
    time_t when;
    bool representable;
  } const entries[] = {
      {"a-2004", 1073293506, true},    // 2004-01-05, UTC
      {"b-1975", 170000000, false},    // 1975
      {"c-2004", 1073293506, true},
      {"d-2110", 4418000000, false},   // 2110
  };
  for (const dated &e : entries) {
    const std::string path = sub + "/" + e.name;
    ASSERT_TRUE(halvern_test::write_file(path, "x"));
    const utimbuf times = {e.when, e.when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  find_record record;
  ASSERT_EQ(find_first((dir_.windows_file("dated") + "\\*").c_str(), &record, 0, 0), 0);
  size_t seen = 0;
  do {
    SCOPED_TRACE(record.name);
    const dated &e = entries[seen++];
    ASSERT_STREQ(record.name, e.name);
    if (e.representable) {
      EXPECT_EQ(record.dos_date >> 9, 2004 - 1980);
    } else {
      EXPECT_EQ(record.dos_date, 0);
      EXPECT_EQ(record.dos_time, 0);
    }
  } while (seen < 4 && find_next(&record) == 0);
  EXPECT_EQ(seen, 4u);
  find_close(&record);
}

TEST_F(FindEntries, FailuresLeaveNothingOpen) {
  find_record record;
  std::memset(&record, 0x5A, sizeof record);
  const std::string cases[] = {pattern("missing\\*"), pattern("sub\\"), pattern("*.none")};
  for (const std::string &path : cases) {
    EXPECT_EQ(find_first(path.c_str(), &record, 0x30, 0), -1) << path;
    EXPECT_EQ(record.state, nullptr);
    EXPECT_STREQ(record.name, "");
    EXPECT_EQ(find_next(&record), -1);
    EXPECT_EQ(find_close(&record), 0);
  }
}

}  // namespace
