// The Windows and System directories, directory creation and removal,
// file deletion, CharUpperA and crt_searchenv.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using halvern_test::write_file;
using ktest::sentinel;

// Checks the directory calls against the real file system: where the Windows and System
// directories lie, which errors creation, removal and deletion report, how text is upper-cased and
// how a path list is searched. Many expected paths start as Linux paths and pass through
// ktest::windows_form. The helper here gives an empty string when the call reports that its buffer
// is too small. The tests change the process environment and the current directory, and the steps
// of the creation test build on one another, so their order counts.
std::string windows_directory() {
  char buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  return n < sizeof buffer ? std::string(buffer, n) : std::string();
}

TEST(SystemDirectories, BesideThePlatformLibraryOrOverridden) {
  // A null value removes the variable, so a setting inherited by the process cannot replace the
  // default location.
  SetEnvironmentVariableA("HALVERN_WINDOWS_DIR", nullptr);
  SetEnvironmentVariableA("HALVERN_SYSTEM_DIR", nullptr);
  char buffer[MAX_PATH];
  // The symbolic links are resolved first, because the expected directory is the one that holds
  // the library's real file.
  ASSERT_NE(realpath((halvern_test::bin_dir() + "/libhwin32.so").c_str(), buffer), nullptr);
  std::string library_dir = ktest::windows_form(std::string(buffer).substr(0, std::string(buffer).rfind('/')));
  EXPECT_EQ(windows_directory(), library_dir);

  UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), library_dir + "\\system32");

  // Size rules: too small gives the size needed, terminator included.
  char small[4] = "xyz";
  // For a path of 20 characters the 4-byte buffer gives 21 and stays untouched, while a buffer of
  // exactly 21 gives 20: the terminator counts in the size needed but not in the length copied.
  EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), library_dir.size() + 1);
  EXPECT_STREQ(small, "xyz");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, static_cast<UINT>(library_dir.size() + 1)), library_dir.size());

  SetEnvironmentVariableA("HALVERN_WINDOWS_DIR", "/opt/win/");
  // The trailing slash of the override is dropped.
  EXPECT_EQ(windows_directory(), "C:\\opt\\win");
  // While HALVERN_SYSTEM_DIR is unset, the System directory follows the Windows override; once
  // set, it is used as it stands, without "system32" added.
  n = GetSystemDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "C:\\opt\\win\\system32");
  SetEnvironmentVariableA("HALVERN_SYSTEM_DIR", "/opt/sys");
  n = GetSystemDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "C:\\opt\\sys");
}

TEST(Directories, CreateRemoveDelete) {
  halvern_test::TempDir dir;
  struct step {
    const char *what;
    // A plain function pointer is enough, since the lambdas below capture nothing; they hide the
    // different signatures of the three calls.
    BOOL (*call)(const std::string &);
    std::string path;
    BOOL result;
    DWORD error;
  };
  auto create = [](const std::string &p) { return CreateDirectoryA(p.c_str(), nullptr); };
  auto remove = [](const std::string &p) { return RemoveDirectoryA(p.c_str()); };
  auto erase = [](const std::string &p) { return DeleteFileA(p.c_str()); };
  ASSERT_TRUE(write_file(dir.file("file"), "x"));
  // The rows run in order on one directory: "d" is created, refuses removal while "inner" is in
  // it, and "inner" is then removed, so that removing it again finds nothing. A sentinel as the
  // expected error means that success leaves the last error alone.
  const step steps[] = {
      {"create", create, dir.windows_file("d"), TRUE, sentinel},
      {"create again", create, dir.windows_file("d"), FALSE, ERROR_ALREADY_EXISTS},
      {"create over a file", create, dir.windows_file("file"), FALSE, ERROR_ALREADY_EXISTS},
      {"create without parent", create, dir.windows_file("no\\d"), FALSE, ERROR_PATH_NOT_FOUND},
      {"create on another drive", create, "D:\\d", FALSE, ERROR_PATH_NOT_FOUND},
      {"create inside", create, dir.windows_file("d\\inner"), TRUE, sentinel},
      {"remove non-empty", remove, dir.windows_file("d"), FALSE, ERROR_DIR_NOT_EMPTY},
      {"remove a file", remove, dir.windows_file("file"), FALSE, ERROR_DIRECTORY},
      {"delete a directory", erase, dir.windows_file("d\\inner"), FALSE, ERROR_ACCESS_DENIED},
      {"remove inner", remove, dir.windows_file("d\\inner"), TRUE, sentinel},
      {"remove missing", remove, dir.windows_file("d\\inner"), FALSE, ERROR_FILE_NOT_FOUND},
      {"delete file", erase, dir.windows_file("file"), TRUE, sentinel},
      {"delete missing", erase, dir.windows_file("file"), FALSE, ERROR_FILE_NOT_FOUND},
      {"delete without parent", erase, dir.windows_file("no\\file"), FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    SetLastError(sentinel);
    EXPECT_EQ(s.call(s.path), s.result);
    EXPECT_EQ(GetLastError(), s.error);
  }
}

TEST(CharUpper, TextAndSingleCharacter) {
  char text[] = "abc.Txt~1 z";
  // The text is changed in place and the same pointer comes back.
  EXPECT_EQ(CharUpperA(text), text);
  EXPECT_STREQ(text, "ABC.TXT~1 Z");
  // A pointer value this small is taken as a character, not as an address, and the upper-case
  // character returns in the same form.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>('q')))), static_cast<UINT_PTR>('Q'));
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>('7')))), static_cast<UINT_PTR>('7'));
}

TEST(SearchEnv, CurrentDirectoryThenEachListedDirectory) {
  halvern_test::TempDir cwd, first, second;
  ASSERT_TRUE(write_file(first.file("lib.dll"), ""));
  ASSERT_TRUE(write_file(second.file("lib.dll"), ""));
  ASSERT_TRUE(write_file(second.file("only2.dll"), ""));
  ASSERT_TRUE(write_file(cwd.file("here.dll"), ""));
  // The search starts in the current directory, so the test moves to one whose content it knows.
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  char real_cwd[MAX_PATH];
  // The path is asked back from the system, since a temporary directory reached through a link
  // would have another spelling.
  ASSERT_NE(getcwd(real_cwd, sizeof real_cwd), nullptr);

  struct search {
    const char *value;  // of KTEST_PATH
    const char *file;
    std::string found;
  };
  // The file lib.dll lies in both directories, so the order of the list decides which is found.
  // The Windows list reverses that order and ends one entry in a backslash, which must not be
  // doubled in the result.
  std::string linux_list = "/nonexistent:" + first.path() + ":" + second.path();
  std::string windows_list = "C:\\nonexistent;" + ktest::windows_form(second.path()) + "\\;" + ktest::windows_form(first.path());
  const search cases[] = {
      {linux_list.c_str(), "lib.dll", ktest::windows_form(first.path() + "/lib.dll")},
      {windows_list.c_str(), "lib.dll", ktest::windows_form(second.path() + "/lib.dll")},
      {linux_list.c_str(), "only2.dll", ktest::windows_form(second.path() + "/only2.dll")},
      {linux_list.c_str(), "here.dll", ktest::windows_form(std::string(real_cwd) + "/here.dll")},
      {linux_list.c_str(), "none.dll", ""},
      {"", "lib.dll", ""},
  };
  for (const search &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.file);
    SetEnvironmentVariableA("KTEST_PATH", c.value);
    // The old content shows that a failed search empties the buffer instead of leaving it alone.
    char buffer[MAX_PATH] = "junk";
    crt_searchenv(c.file, "KTEST_PATH", buffer);
    EXPECT_EQ(std::string(buffer), c.found);
  }
  // A single Windows directory without ';'.
  SetEnvironmentVariableA("KTEST_PATH", ktest::windows_form(second.path()).c_str());
  char buffer[MAX_PATH];
  crt_searchenv("only2.dll", "KTEST_PATH", buffer);
  EXPECT_EQ(std::string(buffer), ktest::windows_form(second.path() + "/only2.dll"));
}

}  // namespace
