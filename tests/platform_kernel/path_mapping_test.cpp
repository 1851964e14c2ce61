// win32_path_to_host and win32_path_from_host.
#include <gtest/gtest.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

// Checks path conversion in both directions and the redirect that sits on top of it. Drive C:
// stands for the host root, relative paths stay relative, and other drives and network shares are
// refused. The conversions return 1 or 0 and write to a caller's buffer, which must also have room
// for the terminator.
TEST(PathMapping, WindowsToHost) {
  struct mapping {
    const char *windows;
    const char *host;  // null: refused
  };
  // "C:name" has no slash after the drive, so it stays relative and becomes "name"; a bare "C:"
  // becomes ".".
  const mapping cases[] = {
      {"C:\\a\\b.txt", "/a/b.txt"}, {"c:/a/b", "/a/b"},   {"C:\\", "/"},
      {"a\\b", "a/b"},              {"\\a", "/a"},         {"name", "name"},
      {"C:name", "name"},           {"C:", "."},           {"..\\x", "../x"},
      {"", ""},                     {"D:\\a", nullptr},    {"q:", nullptr},
      {"\\\\srv\\share", nullptr},  {"//srv/share", nullptr},
  };
  for (const mapping &c : cases) {
    SCOPED_TRACE(c.windows);
    char buffer[64];
    int ok = win32_path_to_host(c.windows, buffer, sizeof buffer);
    EXPECT_EQ(ok, c.host ? 1 : 0);
    if (c.host && ok) {
      EXPECT_STREQ(buffer, c.host);
    }
  }
  char tiny[4];
  // "/abc" needs 5 bytes with its terminator and is refused, while "/ab" fills the 4 exactly.
  EXPECT_EQ(win32_path_to_host("C:\\abc", tiny, sizeof tiny), 0);
  EXPECT_EQ(win32_path_to_host("C:\\ab", tiny, sizeof tiny), 1);
  EXPECT_EQ(win32_path_to_host(nullptr, tiny, sizeof tiny), 0);
}

TEST(PathMapping, HostToWindows) {
  struct mapping {
    const char *host;
    const char *windows;
  };
  const mapping cases[] = {{"/a/b", "C:\\a\\b"}, {"/", "C:\\"}, {"a/b", "a\\b"}, {"", ""}};
  for (const mapping &c : cases) {
    char buffer[64];
    ASSERT_EQ(win32_path_from_host(c.host, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, c.windows);
  }
  char tiny[4];
  // The drive prefix makes the result longer than the input: "C:\abc" takes 7 bytes.
  EXPECT_EQ(win32_path_from_host("/abc", tiny, sizeof tiny), 0);
}

}  // namespace

namespace {

// A redirected name reaches the other file, by that exact path only, until
// the redirect ends.
TEST(PathMapping, ARedirectedPathActsOnItsTarget) {
  halvern_test::TempDir dir;
  const std::string target = dir.file("target.ini");
  ASSERT_TRUE(halvern_test::write_file(target, "[HOST]\n"));
  const std::string asked = dir.file("HALVERN.INI");
  // The asked file is never created, so attributes can be found under its name only through the
  // redirect. Both arguments are host paths, while the lookups use the Windows form.
  win32_path_redirect(asked.c_str(), target.c_str());
  EXPECT_EQ(GetFileAttributesA(ktest::windows_form(asked).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA(ktest::windows_form(dir.file("OTHER.INI")).c_str()), INVALID_FILE_ATTRIBUTES);
  win32_path_redirect(nullptr, nullptr);
  EXPECT_EQ(GetFileAttributesA(ktest::windows_form(asked).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
