// File location along the search order, path kinds, path classes and
// directory tree creation, on directories the tests make.
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_host_table.h"
#include "support/temp_dir.h"
#include "textfile/file_search.h"

namespace {

using textfile_test::FakeHost;

std::string windows_path(const std::string &linux_path) {
  std::string path = "C:" + linux_path;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

// Makes a directory the current one for the life of the object.
class current_directory {
 public:
  explicit current_directory(const std::string &path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~current_directory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Sets an environment variable for the life of the object.
class environment_value {
 public:
  environment_value(const char *name, const std::string &value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~environment_value() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  bool had_;
  std::string old_;
};

// Runs body in a child process whose root directory is root, so that
// whatever a rooted or network path reaches stays inside it, with its
// current directory at that root ("C:\"). The child's exit status; -1 when
// it did not run to its end.
template <typename Body>
int in_own_root(const std::string &root, Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}


// Five places to find a file in: the current directory, the host's base
// directory, the Windows and the System directories, and a PATH entry.
class LocateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *place : {"cur", "base", "win", "sys", "path"}) std::filesystem::create_directory(dir(place));
    host_.base_dir = windows_path(dir("base"));
  }
  std::string dir(const std::string &place) const { return root_.file(place); }
  void put(const std::string &place, const std::string &name) {
    ASSERT_TRUE(halvern_test::write_file(dir(place) + "/" + name, "x"));
  }
  // locate_file run with the five places in effect; "" for null.
  std::string locate(const char *name) {
    current_directory in_cur(dir("cur"));
    environment_value windows("HALVERN_WINDOWS_DIR", dir("win"));
    environment_value system("HALVERN_SYSTEM_DIR", dir("sys"));
    environment_value path("PATH", dir("path"));
    char out[locate_file_buffer_size];
    const char *found = locate_file(name, out);
    EXPECT_TRUE(found == nullptr || found == out);
    return found ? found : "";
  }

  halvern_test::TempDir root_;
  FakeHost host_;
};

TEST_F(LocateFile, SearchOrder) {
  struct order_case {
    std::vector<const char *> places;  // where PROBE.DLL lies
    const char *winner;
  };
  const order_case cases[] = {
      {{"cur", "base", "win", "sys", "path"}, "cur"},
      {{"base", "win", "sys", "path"}, "base"},
      {{"win", "sys", "path"}, "win"},
      {{"sys", "path"}, "sys"},
      {{"path"}, "path"},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.winner);
    for (const char *place : {"cur", "base", "win", "sys", "path"}) std::filesystem::remove(dir(place) + "/PROBE.DLL");
    for (const char *place : c.places) put(place, "PROBE.DLL");
    EXPECT_EQ(locate("PROBE.DLL"), windows_path(dir(c.winner) + "/PROBE.DLL"));
  }
  EXPECT_EQ(locate("NOWHERE.DLL"), "");
}

TEST_F(LocateFile, HiddenAndDirectoryEntriesAreLeftToTheLastStep) {
  // A hidden (dot-named) file is passed by the first four steps and found
  // by the last one, which answers its full path: for a name with a
  // directory part, step 1 would have answered the name unchanged.
  put("cur", ".PROBE.DLL");
  EXPECT_EQ(locate(".PROBE.DLL"), windows_path(dir("cur") + "/.PROBE.DLL"));
  std::filesystem::create_directory(dir("cur") + "/sub");
  put("cur", "sub/.PROBE.DLL");
  EXPECT_EQ(locate("sub\\.PROBE.DLL"), windows_path(dir("cur") + "/sub/.PROBE.DLL"));

  // A directory of that name is skipped by the first four steps, but the
  // last one takes whatever exists.
  std::filesystem::create_directory(dir("cur") + "/LIB.DLL");
  put("path", "LIB.DLL");
  EXPECT_EQ(locate("LIB.DLL"), windows_path(dir("cur") + "/LIB.DLL"));
}

TEST_F(LocateFile, NamesWithADirectoryPartAreAnsweredUnchanged) {
  std::filesystem::create_directory(dir("cur") + "/sub");
  put("cur", "sub/PROBE.DLL");
  EXPECT_EQ(locate("sub\\PROBE.DLL"), "sub\\PROBE.DLL");
  EXPECT_EQ(locate("sub/PROBE.DLL"), "sub/PROBE.DLL");
  const std::string full = windows_path(dir("cur") + "/sub/PROBE.DLL");
  EXPECT_EQ(locate(full.c_str()), full);
}

// With the current directory at the root, a bare name found there is
// answered as the root and the name, with no doubled separator.
TEST(LocateFileAtTheRoot, GivesTheRootAndTheNameWithOneSeparator) {
  if (geteuid() != 0) GTEST_SKIP() << "a root directory of its own needs root";
  halvern_test::TempDir root;
  ASSERT_TRUE(halvern_test::write_file(root.file("PROBE.DLL"), "x"));
  EXPECT_EQ(in_own_root(root.path(), [] {
              char out[locate_file_buffer_size];
              const char *found = locate_file("PROBE.DLL", out);
              if (found && std::string(found) == "C:\\PROBE.DLL") return 0;
              std::fprintf(stderr, "locate_file answered %s\n", found ? found : "(null)");
              return 1;
            }),
            0);
}

TEST(PathKind, NothingFileDirectoryOrDriveRoot) {
  halvern_test::TempDir dir;
  ASSERT_TRUE(halvern_test::write_file(dir.file("file.txt"), "x"));
  ASSERT_TRUE(halvern_test::write_file(dir.file(".hidden"), "x"));
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_directory(dir.file(".hdir"));
  struct kind_case {
    std::string path;
    int kind;
  };
  const kind_case cases[] = {
      {"C:\\", 2},
      {"c:/", 2},
      {"Q:\\", 0},
      {dir.windows_file("sub"), 2},
      {dir.windows_file(".hdir"), 2},
      {dir.windows_file("file.txt"), 1},
      {dir.windows_file(".hidden"), 1},  // hidden, but it has the archive bit
      {dir.windows_file("sub\\"), 0},   // the search refuses a trailing separator
      {dir.windows_file("missing"), 0},
  };
  const auto before = std::filesystem::current_path();
  for (const kind_case &c : cases) EXPECT_EQ(path_kind(c.path.c_str()), c.kind) << c.path;
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(PathClass, SyntacticClasses) {
  struct class_case {
    const char *path;
    int path_class;
  };
  const class_case cases[] = {
      {nullptr, 0},      {"C:x", 4},       {"C:\\x", 4},     {"\\\\srv\\share", 4}, {"//srv", 4},
      {"\\dir", 3},      {"/dir", 3},      {".", 2},         {".\\x", 2},           {"..", 2},
      {"../x", 2},       {"a\\.\\b", 2},   {"a\\..\\b", 2},  {"a/./b", 1},          {"dir\\x", 1},
      {"dir/x", 1},      {"x.txt", 0},     {".profile", 0},  {"...", 0},            {"", 0},
  };
  for (const class_case &c : cases) EXPECT_EQ(path_class(c.path), c.path_class) << (c.path ? c.path : "(null)");
}

TEST(MakeDirPath, CreatesEveryComponent) {
  halvern_test::TempDir dir;
  namespace fs = std::filesystem;
  // Drive-rooted with backslashes; the last component is a directory too.
  EXPECT_EQ(make_dir_path(dir.windows_file("a\\b").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir.file("a/b")));
  // Relative with slashes and a trailing separator; existing parts are fine.
  {
    current_directory in_dir(dir.path());
    EXPECT_EQ(make_dir_path("a/c/"), 1);
    EXPECT_EQ(make_dir_path("x//y\\z"), 1);
  }
  EXPECT_TRUE(fs::is_directory(dir.file("a/c")));
  EXPECT_TRUE(fs::is_directory(dir.file("x/y/z")));
  // "C:/" is no drive root: "C:" is tried as a component and the rest
  // still follows from the root.
  std::string slashed = dir.windows_file("s\\t");
  for (char &c : slashed)
    if (c == '\\') c = '/';
  EXPECT_EQ(make_dir_path(slashed.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir.file("s/t")));
  // Under a file nothing can be created; the result still says processed.
  ASSERT_TRUE(halvern_test::write_file(dir.file("plain"), "x"));
  EXPECT_EQ(make_dir_path(dir.windows_file("plain\\d").c_str()), 1);
  EXPECT_FALSE(fs::exists(dir.file("plain/d")));
}

TEST(MakeDirPath, PrefixesThatCreateNothing) {
  struct prefix_case {
    const char *path;
    int result;
  };
  const prefix_case cases[] = {
      {"\\\\srv", 0}, {"//srv", 0}, {"\\\\srv\\share", 1}, {"C:\\", 1}, {"", 1},
  };
  for (const prefix_case &c : cases) EXPECT_EQ(make_dir_path(c.path), c.result) << c.path;
  // A network path keeps its server and share: only "\\srv\share\x" is
  // tried, which no network drive here can hold, so nothing appears
  // anywhere, neither under the root nor in the current directory.
  if (geteuid() == 0) {
    halvern_test::TempDir root;
    for (const char *network : {"\\\\srv\\share\\x", "//srv/share/x/"}) {
      SCOPED_TRACE(network);
      EXPECT_EQ(in_own_root(root.path(), [network] { return make_dir_path(network); }), 1);
      EXPECT_TRUE(std::filesystem::is_empty(root.path()));
    }
  }
  // Too long a path is not cut short into the wrong tree.
  halvern_test::TempDir dir;
  const std::string long_path = dir.windows_file(std::string(130, 'L'));
  EXPECT_EQ(make_dir_path(long_path.c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
