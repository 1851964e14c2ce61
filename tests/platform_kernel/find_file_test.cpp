// FindFirstFileA and FindNextFileA over a real directory: wildcards,
// attributes, short names, times.
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <set>
#include <string>
#include <vector>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using halvern_test::write_file;
using ktest::sentinel;

// A directory holding: README, a.txt, B.TXT, b.txt.bak, .hidden,
// "Long File Name.text", sub/ and .hdir/, ro.txt (read-only).
class FindFile : public ::testing::Test {
 protected:
  // The files hold five bytes each, which the size checks rely on. A fatal failure here keeps the
  // test body from running.
  void SetUp() override {
    for (const char *name : {"README", "a.txt", "B.TXT", "b.txt.bak", ".hidden", "Long File Name.text", "ro.txt"})
      ASSERT_TRUE(write_file(dir.file(name), "12345"));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file(".hdir").c_str(), 0777), 0);
    // Without write permission the file is reported as FILE_ATTRIBUTE_READONLY.
    ASSERT_EQ(chmod(dir.file("ro.txt").c_str(), 0444), 0);
  }

  // Collects the names in the order the search reports them, so comparing with a list also checks
  // the sorting. A failed search gives an empty list, which is how "nothing*" can be compared with
  // {}.
  std::vector<std::string> names(const std::string &pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(dir.windows_file(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileA has already filled in the first entry, so it is stored before the next one is
    // asked for.
    do out.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // Read before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return out;
  }

  // Gives the first entry found for a pattern. On failure it records the error and returns a
  // zeroed block, so the caller's comparisons still run on defined data; a function with a result
  // cannot use the fatal ASSERT macros.
  WIN32_FIND_DATAA find_one(const std::string &pattern) {
    WIN32_FIND_DATAA data = {};
    HANDLE h = FindFirstFileA(dir.windows_file(pattern).c_str(), &data);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << pattern;
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    return data;
  }

  halvern_test::TempDir dir;
};

using list = std::vector<std::string>;

TEST_F(FindFile, Wildcards) {
  struct query {
    const char *pattern;
    list expected;
  };
  // Sorted without regard to case: in plain byte order "B.TXT" would come before "a.txt", as
  // capitals have the lower codes. The dot names come first because '.' sorts before the letters.
  const list everything = {".", "..", ".hdir", ".hidden", "a.txt", "B.TXT", "b.txt.bak",
                           "Long File Name.text", "README", "ro.txt", "sub"};
  // A question mark stands for one character here, so "?.txt" leaves out "ro.txt", and the ".*" of
  // "READ*.*" also matches a name without a dot.
  const query cases[] = {
      {"*", everything},
      {"*.*", everything},  // also the names without a dot
      {"*.txt", {"a.txt", "B.TXT", "ro.txt"}},
      {"*.TXT", {"a.txt", "B.TXT", "ro.txt"}},
      {"?.txt", {"a.txt", "B.TXT"}},
      {"b*", {"B.TXT", "b.txt.bak"}},
      {"READ*.*", {"README"}},
      // Names without an extension; the dot names qualify through their
      // short names HDIR~1 and HIDDEN~1.
      {"*.", {".", "..", ".hdir", ".hidden", "README", "sub"}},
      {"*.tex", {"Long File Name.text"}},     // through its short name LONGFI~1.TEX
      {"*.bak", {"b.txt.bak"}},
      {"long*", {"Long File Name.text"}},
      {"nothing*", {}},
  };
  for (const query &c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(names(c.pattern), c.expected);
  }
}

TEST_F(FindFile, NamesWithoutWildcards) {
  EXPECT_EQ(names("a.txt"), list{"a.txt"});
  EXPECT_EQ(names("A.TXT"), list{"a.txt"});  // found in any case, reported as stored
  // A directory named without a wildcard yields its own entry; its content needs "sub\\*", which
  // gives just the dot entries while it is empty.
  EXPECT_EQ(names("sub"), list{"sub"});
  EXPECT_EQ(names("sub\\*"), (list{".", ".."}));
}

TEST_F(FindFile, Failures) {
  struct failure {
    std::string path;
    DWORD error;
  };
  // A missing last component gives ERROR_FILE_NOT_FOUND. A missing directory above it, a file used
  // as a directory or an unknown drive gives ERROR_PATH_NOT_FOUND.
  const failure cases[] = {
      {dir.windows_file("missing.txt"), ERROR_FILE_NOT_FOUND},
      {dir.windows_file("*.none"), ERROR_FILE_NOT_FOUND},
      {dir.windows_file("sub\\"), ERROR_FILE_NOT_FOUND},  // ends in a separator
      {dir.windows_file("nodir\\*"), ERROR_PATH_NOT_FOUND},
      {dir.windows_file("a.txt\\*"), ERROR_PATH_NOT_FOUND},
      {"Q:\\*", ERROR_PATH_NOT_FOUND},
  };
  for (const failure &c : cases) {
    SCOPED_TRACE(c.path);
    WIN32_FIND_DATAA data;
    SetLastError(sentinel);
    EXPECT_EQ(FindFirstFileA(c.path.c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  WIN32_FIND_DATAA data;
  SetLastError(sentinel);
  // The value of a failed search is refused like a closed handle.
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE h = FindFirstFileA(dir.windows_file("*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(h));
  SetLastError(sentinel);
  EXPECT_FALSE(FindClose(h));  // already closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FindFile, RootHasNoDotEntries) {
  list root;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do root.push_back(data.cFileName);
  while (FindNextFileA(h, &data));
  FindClose(h);
  EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
  EXPECT_EQ(std::count(root.begin(), root.end(), ".."), 0);
  // Shows that the listing had real content, so the two zero counts above do not come from an
  // empty result.
  EXPECT_EQ(std::count(root.begin(), root.end(), "tmp"), 1);
}

TEST_F(FindFile, AttributesAndSizes) {
  struct expectation {
    const char *name;
    DWORD attributes;
  };
  // A leading dot makes an entry hidden, except for "." and ".." themselves. Directories carry no
  // archive flag.
  const expectation cases[] = {
      {"a.txt", FILE_ATTRIBUTE_ARCHIVE},
      {"ro.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {"sub", FILE_ATTRIBUTE_DIRECTORY},
      {".hdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
      {".", FILE_ATTRIBUTE_DIRECTORY},
      {"..", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const expectation &c : cases) {
    SCOPED_TRACE(c.name);
    WIN32_FIND_DATAA data = find_one(c.name);
    EXPECT_EQ(data.dwFileAttributes, c.attributes);
    // The search and the direct query have to agree on the attributes.
    EXPECT_EQ(GetFileAttributesA(dir.windows_file(c.name).c_str()), c.attributes);
    bool is_dir = c.attributes & FILE_ATTRIBUTE_DIRECTORY;
    // Directories report size zero, files the five bytes written by SetUp.
    EXPECT_EQ(data.nFileSizeLow, is_dir ? 0u : 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
  }
  // A character device has an attribute of its own, without the archive flag.
  EXPECT_EQ(GetFileAttributesA("C:\\dev\\null"), static_cast<DWORD>(FILE_ATTRIBUTE_DEVICE));
  SetLastError(sentinel);
  EXPECT_EQ(GetFileAttributesA(dir.windows_file("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(sentinel);
  EXPECT_EQ(GetFileAttributesA(dir.windows_file("none\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FindFile, ShortNames) {
  for (const char *name : {"Long File Name 2.text", "longfile.html", "a+b.txt", "x.y.z"})
    ASSERT_TRUE(write_file(dir.file(name), ""));
  struct expectation {
    const char *name;
    const char *short_name;
  };
  // The base loses its spaces and inner dots, is cut to six characters and upper-cased; the
  // extension is cut to three. "Long File Name 2.text" thus becomes LONGFI and TEX. It gets ~1
  // because a space sorts before the dot in "Long File Name.text". "longfile.html" also starts
  // with LONGFI, but its extension HTM differs, so its numbering begins again at 1. A plus sign
  // turns into an underscore.
  const expectation cases[] = {
      {"a.txt", ""}, {"B.TXT", ""}, {"README", ""}, {"sub", ""},  // already 8.3
      // Distinct within the directory, numbered in name order.
      {"Long File Name 2.text", "LONGFI~1.TEX"},
      {"Long File Name.text", "LONGFI~2.TEX"},
      {"longfile.html", "LONGFI~1.HTM"},
      {"b.txt.bak", "BTXT~1.BAK"},
      {".hidden", "HIDDEN~1"},
      {"a+b.txt", "A_B~1.TXT"},
      {"x.y.z", "XY~1.Z"},
  };
  for (const expectation &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(find_one(c.name).cAlternateFileName, c.short_name);
  }
}

// Many long names of one numbered form: the first four are numbered, the
// rest hashed, all distinct (also from an 8.3 name that looks generated),
// and a lookup of one name gives it the short name the listing gives it.
TEST_F(FindFile, ShortNamesOfManyNamesOfOneFormAreDistinctAndAgree) {
  ASSERT_EQ(mkdir(dir.file("many").c_str(), 0777), 0);
  std::vector<std::string> long_names;
  // The numbers 100 to 139 have equal length, so name order is the same as creation order.
  for (int i = 0; i < 40; ++i) long_names.push_back("Long File Name " + std::to_string(100 + i) + ".text");
  for (const std::string &name : long_names) ASSERT_TRUE(write_file(dir.file("many/" + name), ""));
  ASSERT_TRUE(write_file(dir.file("many/LONGFI~1.TEX"), ""));  // already 8.3: taken as it is

  std::vector<std::string> listed_names, listed_shorts;
  WIN32_FIND_DATAA data;
  // The pattern leaves out LONGFI~1.TEX, whose extension is shorter, yet that name must still
  // count as taken: numbering looks at the whole directory, not at the matches.
  HANDLE h = FindFirstFileA(dir.windows_file("many\\*.text").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    listed_names.push_back(data.cFileName);
    listed_shorts.push_back(data.cAlternateFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  // Fatal on a mismatch, because the checks below index both lists by the same position.
  ASSERT_EQ(listed_names, long_names);  // in name order
  // With ~1 taken by a real file, indexes 0 to 3 get ~2 to ~5.
  EXPECT_EQ(listed_shorts[0], "LONGFI~2.TEX");
  EXPECT_EQ(listed_shorts[3], "LONGFI~5.TEX");
  std::set<std::string> distinct(listed_shorts.begin(), listed_shorts.end());
  EXPECT_EQ(distinct.size(), listed_shorts.size());
  EXPECT_EQ(distinct.count("LONGFI~1.TEX"), 0u);
  for (size_t i = 0; i < long_names.size(); ++i) {
    SCOPED_TRACE(long_names[i]);
    const std::string &short_name = listed_shorts[i];
    // From index 4 on the names are hashed, and the number after the tilde starts at 1 again.
    if (i >= 4) {
      // Two letters, four hexadecimal digits, a number, the extension.
      ASSERT_EQ(short_name.size(), 12u);
      EXPECT_EQ(short_name.substr(0, 2), "LO");
      // The first character from index 2 on that is not a hexadecimal digit must be the tilde at
      // index 6, so indexes 2 to 5 hold four digits.
      EXPECT_EQ(short_name.find_first_not_of("0123456789ABCDEF", 2), 6u);
      EXPECT_EQ(short_name.substr(6), "~1.TEX");
    }
    // Looking up one name alone must give the short name that the full listing gave, although the
    // number depends on the other entries.
    EXPECT_STREQ(find_one("many\\" + long_names[i]).cAlternateFileName, short_name.c_str());
  }
}

// The basic information level gives everything but the short name, for one
// name and for a listing; the standard level is FindFirstFileA. Levels,
// operations and flags it does not know are refused.
TEST_F(FindFile, BasicInformationLevelLeavesOutOnlyTheShortName) {
  ASSERT_TRUE(write_file(dir.file("Long File Name 2.text"), "12345"));
  struct level_case {
    const char *pattern;
    FINDEX_INFO_LEVELS level;
    const char *short_name;
  };
  const level_case cases[] = {
      {"Long File Name 2.text", FindExInfoStandard, "LONGFI~1.TEX"},
      {"Long File Name 2.text", FindExInfoBasic, ""},
      {"*2.text", FindExInfoStandard, "LONGFI~1.TEX"},
      {"*2.text", FindExInfoBasic, ""},
  };
  for (const level_case &c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAA data = {};
    // The large-fetch flag is accepted and changes nothing in the result.
    HANDLE h = FindFirstFileExA(dir.windows_file(c.pattern).c_str(), c.level, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_STREQ(data.cFileName, "Long File Name 2.text");
    EXPECT_STREQ(data.cAlternateFileName, c.short_name);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  }
  const std::string pattern = dir.windows_file("*");
  WIN32_FIND_DATAA data;
  struct refused_case {
    int level, op;
    DWORD flags;
  };
  // Each row has one value that is refused, with the others valid: level 2, operation 1, flag 0x1.
  // They are plain integers because the first two have to be cast to their enumerations.
  for (const refused_case &c : {refused_case{2, 0, 0}, refused_case{0, 1, 0}, refused_case{1, 0, 0x1}}) {
    SetLastError(sentinel);
    EXPECT_EQ(FindFirstFileExA(pattern.c_str(), static_cast<FINDEX_INFO_LEVELS>(c.level), &data,
                               static_cast<FINDEX_SEARCH_OPS>(c.op), nullptr, c.flags),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// Every component of a path is found without regard to case; an entry
// spelt exactly as written wins over one in another case.
TEST_F(FindFile, EveryComponentIsFoundWithoutRegardToCase) {
  ASSERT_EQ(mkdir(dir.file("Mixed").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("Mixed/Inner").c_str(), 0777), 0);
  ASSERT_TRUE(write_file(dir.file("Mixed/Inner/File.txt"), "12345"));
  // Two entries that differ in case alone can exist together on a case-sensitive file system,
  // which lets the rows below tell an exact match from a loose one.
  for (const char *name : {"name", "NAME"}) ASSERT_TRUE(write_file(dir.file(std::string("Mixed/") + name), ""));
  std::string upper_path = dir.windows_file("Mixed\\Inner\\File.txt");
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char &c : upper_path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct lookup {
    std::string path;
    const char *found;  // the name reported; null: not found
  } const cases[] = {
      {dir.windows_file("mixed\\INNER\\file.TXT"), "File.txt"},
      {upper_path, "File.txt"},  // also the components above the test's directory
      {dir.windows_file("MIXED\\inner\\*.TXT"), "File.txt"},
      {dir.windows_file("mixed\\name"), "name"},
      {dir.windows_file("mixed\\NAME"), "NAME"},
      {dir.windows_file("mixed\\Name"), "NAME"},  // neither exact: the first in byte order
      {dir.windows_file("mixed\\nothing\\file.txt"), nullptr},
  };
  for (const lookup &c : cases) {
    SCOPED_TRACE(c.path);
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(c.path.c_str(), &data);
    if (!c.found) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, c.found);
    FindClose(h);
  }
  // The attribute query has to resolve the upper-cased path as the search does.
  EXPECT_EQ(GetFileAttributesA(upper_path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// A name written as the short name a listing gives an entry finds that
// entry, as the last component and as any directory above it, for a search
// and for the attributes alike; a short name no entry has finds nothing.
TEST_F(FindFile, ShortNamesWrittenInAPathFindTheEntryTheListingNames) {
  ASSERT_TRUE(write_file(dir.file("Long File Name 2.text"), "12345"));  // LONGFI~1.TEX, before ~2
  ASSERT_EQ(mkdir(dir.file("Long Directory Name").c_str(), 0777), 0);
  ASSERT_TRUE(write_file(dir.file("Long Directory Name/Inner File.data"), "12345"));
  struct lookup {
    const char *path;
    const char *found;  // the name reported; null: not found
    // Zero means that the attributes are not checked, as in the wildcard row, whose path is a
    // pattern and not the name of one entry.
    DWORD attributes;
  } const cases[] = {
      {"LONGFI~1.TEX", "Long File Name 2.text", FILE_ATTRIBUTE_ARCHIVE},
      {"LONGFI~2.TEX", "Long File Name.text", FILE_ATTRIBUTE_ARCHIVE},
      {"longfi~2.tex", "Long File Name.text", FILE_ATTRIBUTE_ARCHIVE},
      {"BTXT~1.BAK", "b.txt.bak", FILE_ATTRIBUTE_ARCHIVE},
      {"LONGDI~1", "Long Directory Name", FILE_ATTRIBUTE_DIRECTORY},
      {"LONGDI~1\\INNERF~1.DAT", "Inner File.data", FILE_ATTRIBUTE_ARCHIVE},
      {"LONGDI~1\\Inner File.data", "Inner File.data", FILE_ATTRIBUTE_ARCHIVE},
      {"longdi~1\\*.dat", "Inner File.data", 0},
      {"LONGFI~3.TEX", nullptr, 0},
      {"LONGDI~2\\INNERF~1.DAT", nullptr, 0},
  };
  for (const lookup &c : cases) {
    SCOPED_TRACE(c.path);
    // The same string goes to the search and to the attribute query, so both have to resolve short
    // names alike, also in a directory component such as LONGDI~1.
    const std::string path = dir.windows_file(c.path);
    WIN32_FIND_DATAA data = {};
    HANDLE h = FindFirstFileA(path.c_str(), &data);
    if (!c.found) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      // Checked here because a null name skips the rest of the loop: neither an unused number nor
      // a short directory name without an entry may resolve.
      EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_STREQ(data.cFileName, c.found);
    if (c.attributes) {
      EXPECT_EQ(GetFileAttributesA(path.c_str()), c.attributes);
    }
  }
  // The short name a search reports is the one that finds it again.
  EXPECT_STREQ(find_one("LONGFI~2.TEX").cAlternateFileName, "LONGFI~2.TEX");
}

TEST_F(FindFile, FileTimes) {
  // Last write 2021-06-15 12:34:56 UTC, last access 2000-01-01 00:00:00 UTC.
  struct timeval times[2] = {{946684800, 0}, {1623760496, 500000}};
  ASSERT_EQ(utimes(dir.file("a.txt").c_str(), times), 0);
  WIN32_FIND_DATAA data = find_one("a.txt");
  // Joins the two 32-bit halves into one count of 100-nanosecond ticks.
  auto ticks = [](const FILETIME &t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // There are 11644473600 seconds between 1601, where file times start, and 1970. At ten million
  // ticks a second, the half second adds 5000000.
  EXPECT_EQ(ticks(data.ftLastWriteTime), (1623760496ULL + 11644473600ULL) * 10000000ULL + 5000000ULL);
  EXPECT_EQ(ticks(data.ftLastAccessTime), (946684800ULL + 11644473600ULL) * 10000000ULL);
  // The creation time cannot be set through utimes, so it is just required to be present.
  EXPECT_NE(ticks(data.ftCreationTime), 0u);

  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &st));
  EXPECT_EQ(st.wYear, 2021);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wDayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMinute, 34);
  EXPECT_EQ(st.wSecond, 56);
  EXPECT_EQ(st.wMilliseconds, 500);

  WORD date = 0, time = 0;
  ASSERT_TRUE(FileTimeToDosDateTime(&data.ftLastWriteTime, &date, &time));
  // A DOS date counts years from 1980, so 2021 is stored as 41, above four bits of month and five
  // bits of day.
  EXPECT_EQ(date, (41 << 9) | (6 << 5) | 15);
  // DOS seconds are kept in units of two, so 56 is stored as 28.
  EXPECT_EQ(time, (12 << 11) | (34 << 5) | 28);

  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
  time_t seconds = 1623760496;
  struct tm t;
  localtime_r(&seconds, &t);
  // The expected offset is the one localtime_r gives for that very moment, summer time included.
  // West of UTC the unsigned difference wraps, and the cast turns it back into a negative number:
  // five hours behind gives -18000 times ten million.
  EXPECT_EQ(static_cast<long long>(ticks(local) - ticks(data.ftLastWriteTime)), t.tm_gmtoff * 10000000LL);

  FILETIME zero = {0, 0};  // 1601-01-01, a Monday, before the DOS epoch
  ASSERT_TRUE(FileTimeToSystemTime(&zero, &st));
  EXPECT_EQ(st.wYear, 1601);
  EXPECT_EQ(st.wDayOfWeek, 1);
  SetLastError(sentinel);
  // DOS dates cannot express a year before 1980.
  EXPECT_FALSE(FileTimeToDosDateTime(&zero, &date, &time));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Sets the top bit of the 64-bit count, which would be negative as a signed number; such a time
  // is refused.
  FILETIME huge = {0, 0x80000000u};
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

}  // namespace
