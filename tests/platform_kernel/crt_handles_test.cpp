// Low-level handles, file operations, the current directory and drive.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using halvern_test::read_file;
using halvern_test::write_file;

// Checks the low-level file calls of the C runtime layer on real files in a temporary directory.
// Each file has two names, a Windows path for the crt_ calls and a host path for the helpers and
// system calls, so what one side writes can be checked from the other. Failures are read from a -1
// or null result and, in many cases, errno. The current directory belongs to the whole process, so
// the last test changes it for everything running there.
class CrtHandles : public ::testing::Test {
 protected:
  halvern_test::TempDir dir;
  std::string win(const std::string &name) { return dir.windows_file(name); }
};

TEST_F(CrtHandles, TextAndBinaryHandles) {
  struct write_case {
    int mode_flag;
    const char *disk;
  };
  // No mode flag behaves like text: each LF goes to disk as CR LF, so 3 bytes become 4. Binary
  // leaves them as they are.
  const write_case cases[] = {{0, "a\r\nb"}, {CRT_O_TEXT, "a\r\nb"}, {CRT_O_BINARY, "a\nb"}};
  for (const write_case &c : cases) {
    int h = crt_open(win("t").c_str(), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC | c.mode_flag, CRT_S_IREAD | CRT_S_IWRITE);
    ASSERT_GE(h, 0);
    // The result counts the caller's bytes, 3, even when 4 reach the disk.
    EXPECT_EQ(crt_write(h, "a\nb", 3), 3);
    EXPECT_EQ(crt_close(h), 0);
    EXPECT_EQ(read_file(dir.file("t")), c.disk);
  }

  ASSERT_TRUE(write_file(dir.file("r"), "x\r\ny\r"));
  char buffer[16] = {};
  int h = crt_open(win("r").c_str(), CRT_O_RDONLY, 0);
  ASSERT_GE(h, 0);
  // Of the 5 bytes on disk, CR LF shrinks to one LF, giving "x\ny". The final CR is held back,
  // since an LF might have followed it, and comes with the next read.
  EXPECT_EQ(crt_read(h, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "x\ny");
  EXPECT_EQ(crt_read(h, buffer, sizeof buffer), 1);  // the last CR, at end of file
  EXPECT_EQ(buffer[0], '\r');
  EXPECT_EQ(crt_read(h, buffer, sizeof buffer), 0);
  crt_close(h);

  h = crt_sopen(win("r").c_str(), CRT_O_RDONLY | CRT_O_BINARY, CRT_SH_DENYWR, 0);
  ASSERT_GE(h, 0);
  // The same file in binary gives all 5 bytes in one read, with nothing folded or held back.
  EXPECT_EQ(crt_read(h, buffer, sizeof buffer), 5);
  crt_close(h);
}

TEST_F(CrtHandles, OpenFailures) {
  ASSERT_TRUE(write_file(dir.file("exists"), ""));
  struct failure {
    std::string path;
    int flags;
    int error;
  };
  const failure cases[] = {
      {win("missing"), CRT_O_RDONLY, ENOENT},
      {win("exists"), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_EXCL, EEXIST},
      {"E:\\x", CRT_O_RDONLY, ENOENT},
  };
  for (const failure &c : cases) {
    // A call that succeeds need not clear errno, so a value left by the row before could otherwise
    // pass for this one's.
    errno = 0;
    EXPECT_EQ(crt_open(c.path.c_str(), c.flags, CRT_S_IWRITE), -1);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(crt_close(-1), -1);
  // The bad handle is refused even when no bytes are asked for.
  EXPECT_EQ(crt_read(-1, nullptr, 0), -1);

  // Without CRT_S_IWRITE a new file is read-only.
  int h = crt_open(win("ro").c_str(), CRT_O_WRONLY | CRT_O_CREAT, CRT_S_IREAD);
  ASSERT_GE(h, 0);
  crt_close(h);
  struct stat st;
  ASSERT_EQ(stat(dir.file("ro").c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; none may be set.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(CrtHandles, StatRemoveRenameAccess) {
  ASSERT_TRUE(write_file(dir.file("a"), "12345"));
  ASSERT_TRUE(write_file(dir.file("b"), "b"));
  crt_stat_record st = {};
  ASSERT_EQ(crt_stat(win("a").c_str(), &st), 0);
  EXPECT_EQ(st.size, 5);
  // Drives count from zero here, so C: is 2, whereas crt_getdrive counts from one and gives 3 for
  // it.
  EXPECT_EQ(st.dev, 2u);
  // Masking with both type bits also proves that the directory bit is clear.
  EXPECT_EQ(st.mode & (CRT_S_IFREG | CRT_S_IFDIR), static_cast<unsigned>(CRT_S_IFREG));
  ASSERT_EQ(crt_stat(dir.windows_file("").c_str(), &st), 0);
  EXPECT_EQ(st.mode & CRT_S_IFDIR, static_cast<unsigned>(CRT_S_IFDIR));
  EXPECT_EQ(crt_stat(win("none").c_str(), &st), -1);

  EXPECT_EQ(crt_access(win("a").c_str(), 0), 0);
  // 6 asks for reading (4) and writing (2) together; 0 asks only whether the file exists.
  EXPECT_EQ(crt_access(win("a").c_str(), 6), 0);
  EXPECT_EQ(crt_access(win("none").c_str(), 0), -1);

  // A rename never replaces an existing file.
  errno = 0;
  EXPECT_EQ(crt_rename(win("a").c_str(), win("b").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file(dir.file("b")), "b");
  EXPECT_EQ(crt_rename(win("a").c_str(), win("c").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("c")), "12345");

  EXPECT_EQ(crt_remove(win("c").c_str()), 0);
  EXPECT_EQ(crt_remove(win("c").c_str()), -1);
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
  EXPECT_EQ(crt_remove(win("d").c_str()), -1);  // directories are not removed
}

TEST_F(CrtHandles, StatTimesAndPermissions) {
  ASSERT_TRUE(write_file(dir.file("f"), "x"));
  // The 500 nanoseconds must vanish: the record is expected to hold whole seconds.
  const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};  // access, modification
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("f").c_str(), times, 0), 0);
  crt_stat_record st = {};
  ASSERT_EQ(crt_stat(win("f").c_str(), &st), 0);
  EXPECT_EQ(st.atime, 1000000000);
  EXPECT_EQ(st.mtime, 1200000000);

  // A mode read with crt_stat can be given to another file as it is.
  for (unsigned int permissions : {0600u, 0640u, 0444u, 0755u}) {
    SCOPED_TRACE(permissions);
    // The file-type bit is passed along on purpose and must not disturb the permissions. After the
    // 0444 round the file is read-only, but its owner can still change the mode, so 0755 works.
    ASSERT_EQ(crt_chmod(win("f").c_str(), CRT_S_IFREG | permissions), 0);
    struct stat host;
    ASSERT_EQ(stat(dir.file("f").c_str(), &host), 0);
    EXPECT_EQ(host.st_mode & 0777, permissions);
    ASSERT_EQ(crt_stat(win("f").c_str(), &st), 0);
    EXPECT_EQ(st.mode, CRT_S_IFREG | permissions);
    // CRT_S_IWRITE has to follow the owner's write bit, 0200; of the four modes only 0444 has it
    // clear.
    EXPECT_EQ((st.mode & CRT_S_IWRITE) != 0, (permissions & 0200) != 0);
  }
  EXPECT_EQ(crt_chmod(win("none").c_str(), CRT_S_IREAD | CRT_S_IWRITE), -1);
}

TEST_F(CrtHandles, CommitTextAndBinaryHandles) {
  for (int mode_flag : {CRT_O_TEXT, CRT_O_BINARY}) {
    int h = crt_open(win("c").c_str(), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC | mode_flag, CRT_S_IWRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(crt_write(h, "a\n", 2), 2);
    EXPECT_EQ(crt_commit(h), 0);
    EXPECT_EQ(crt_close(h), 0);
    errno = 0;
    // Nothing has been opened since the close, so the number cannot have passed to another file.
    EXPECT_EQ(crt_commit(h), -1) << "a closed handle";
    EXPECT_EQ(errno, EBADF);
  }
  errno = 0;
  EXPECT_EQ(crt_commit(-1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(CrtHandles, CurrentDirectoryAndDrive) {
  ASSERT_EQ(crt_chdir(dir.windows_file("").c_str()), 0);
  char cwd[MAX_PATH];
  ASSERT_NE(crt_getcwd(cwd, sizeof cwd), nullptr);
  std::string expected = ktest::windows_form(dir.path());
  char real[MAX_PATH];
  // The host's own answer is the yardstick, because a temporary path may run through a symbolic
  // link that getcwd resolves.
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  EXPECT_EQ(std::string(cwd), ktest::windows_form(real));
  EXPECT_EQ(std::string(cwd, 3), "C:\\");

  // Four bytes hold just "C:\" and its terminator, so any deeper directory must fail with ERANGE.
  char small[4];
  errno = 0;
  EXPECT_EQ(crt_getcwd(small, sizeof small), nullptr);
  EXPECT_EQ(errno, ERANGE);
  // With a null buffer the call allocates the result, which the caller must free.
  char *allocated = crt_getcwd(nullptr, 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, cwd);
  std::free(allocated);

  // Leaves the temporary directory, and shows that a drive's root keeps its trailing backslash.
  ASSERT_EQ(crt_chdir("C:\\"), 0);
  ASSERT_NE(crt_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, "C:\\");
  EXPECT_EQ(crt_chdir("Q:\\"), -1);

  EXPECT_EQ(crt_getdrive(), 3);
  EXPECT_EQ(crt_chdrive(3), 0);
  // Drives count from 1 for A:, so 17 is Q:, which is refused; the current drive must still be 3,
  // C:, afterwards.
  EXPECT_EQ(crt_chdrive(17), -1);
  EXPECT_EQ(crt_getdrive(), 3);
}

}  // namespace
