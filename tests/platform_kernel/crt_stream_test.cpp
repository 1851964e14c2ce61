// crt_fopen, crt_fdopen and crt_fcommit: Windows paths, mode letters and text mode,
// checked byte for byte on disk.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using halvern_test::read_file;
using halvern_test::write_file;

// Drives the C runtime stream calls through Windows paths and compares the outcome with the raw
// bytes on disk. The fixture supplies a temporary directory and Windows-form names for the calls
// under test, while write_file and read_file prepare and inspect the same files by host path. Text
// mode is checked in both directions: LF becomes CR LF on writing, CR LF becomes LF on reading.
// The streams are plain FILE pointers, so the standard fgetc, fputs, fseek and fclose act on them.
// Written data has to be pushed out by fclose or crt_fcommit before the disk is compared.
std::string read_all(FILE *f) {
  std::string out;
  int c;
  while ((c = fgetc(f)) != EOF) out += static_cast<char>(c);
  return out;
}

// Google Test builds a new fixture object per test, so files made by one test are not in the
// TempDir object of the next.
class CrtStream : public ::testing::Test {
 protected:
  halvern_test::TempDir dir;
  std::string win(const std::string &name) { return dir.windows_file(name); }
};

// The old content goes to disk first, so one row shows truncation and translation together: "w"
// drops "old", while "a" keeps "x\r\n" and adds "a\r\nb\r\n" behind it.
TEST_F(CrtStream, WriteModesOnDisk) {
  struct write_case {
    const char *mode;
    const char *before;
    const char *disk;
  };
  const write_case cases[] = {
      {"w", "old", "a\r\nb\r\n"},       {"wt", "old", "a\r\nb\r\n"},   {"wb", "old", "a\nb\n"},
      {"a", "x\r\n", "x\r\na\r\nb\r\n"}, {"ab", "x\n", "x\na\nb\n"},   {"at", "", "a\r\nb\r\n"},
      {"w+t", "", "a\r\nb\r\n"},        {"a+", "x", "xa\r\nb\r\n"},
  };
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(write_file(dir.file("f.txt"), c.before));
    FILE *f = crt_fopen(win("f.txt").c_str(), c.mode);
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_SET);  // append modes still write at the end
    fputs("a\nb\n", f);
    // Closing flushes the buffer, so it has to succeed before the file is read back.
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(read_file(dir.file("f.txt")), c.disk);
  }
}

// Each file is read twice: "r" must give the translated text, "rb" the untouched bytes.
TEST_F(CrtStream, TextReadTurnsCrLfIntoLf) {
  struct read_case {
    std::string disk;
    std::string text;
  };
  // In "\r\r\n" the first CR is followed by another CR and stays; the second pairs with the LF. In
  // the last row the x's fill offsets 0 to 4094, so the CR is the last byte of one chunk and the
  // LF at offset 4096 the first of the next.
  const read_case cases[] = {
      {"a\r\nb", "a\nb"},
      {"a\r\n\r\nb\r\n", "a\n\nb\n"},
      {"lone\rcr\r", "lone\rcr\r"},  // a CR without LF stays
      {"\r\r\n", "\r\n"},
      // A CR LF split across the reader's 4096-byte chunks.
      {std::string(4095, 'x') + "\r\ny", std::string(4095, 'x') + "\ny"},
  };
  for (const read_case &c : cases) {
    ASSERT_TRUE(write_file(dir.file("r.txt"), c.disk));
    FILE *f = crt_fopen(win("r.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), c.text);
    fclose(f);
    f = crt_fopen(win("r.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), c.disk);
    fclose(f);
  }
}

TEST_F(CrtStream, LinesAndSeeks) {
  ASSERT_TRUE(write_file(dir.file("l.txt"), "[HALVERNW]\r\nPOPALIAS_FILE: x\r\n"));
  FILE *f = crt_fopen(win("l.txt").c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "[HALVERNW]\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "POPALIAS_FILE: x\n");
  // The last LF ends the file, so there is no empty third line.
  EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
  fclose(f);

  // Update mode: move to the end and add, as a report appender does.
  f = crt_fopen(win("l.txt").c_str(), "r+t");
  ASSERT_NE(f, nullptr);
  fgets(line, sizeof line, f);
  // C requires a positioning call between reading and writing on an update stream; this seek also
  // discards the position reached by read-ahead.
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  fputs("-------\n", f);
  // Flushes the pending line and lets the stream switch back to reading.
  rewind(f);
  fgets(line, sizeof line, f);
  EXPECT_STREQ(line, "[HALVERNW]\n");
  fclose(f);
  EXPECT_EQ(read_file(dir.file("l.txt")), "[HALVERNW]\r\nPOPALIAS_FILE: x\r\n-------\r\n");
}

TEST_F(CrtStream, FailuresAndPaths) {
  struct failure {
    std::string path;
    const char *mode;
    int error;
  };
  // The rows with a bad mode name a file that does not exist, and "rbt" still has to give EINVAL,
  // not ENOENT: the mode is judged before the file is looked up.
  const failure cases[] = {
      {win("missing.txt"), "r", ENOENT}, {win("f"), "", EINVAL},
      {win("f"), "q", EINVAL},           {win("f"), "rbt", EINVAL},
      {win("f"), "w?", EINVAL},          {"D:\\f.txt", "w", ENOENT},
      {win("nodir\\f.txt"), "w", ENOENT},
  };
  for (const failure &c : cases) {
    SCOPED_TRACE(c.path + " " + c.mode);
    // A successful call need not reset errno, so a value from an earlier row could pass for this
    // one.
    errno = 0;
    EXPECT_EQ(crt_fopen(c.path.c_str(), c.mode), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  // Forward slashes, a lower-case drive and a name in another case work.
  ASSERT_TRUE(write_file(dir.file("Mixed.TXT"), "m"));
  std::string forward = "c:" + dir.file("mixed.txt");
  FILE *f = crt_fopen(forward.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "m");
  fclose(f);
  // With "x" the file must be new: the first call creates it, the second fails because it now
  // exists, where a plain "w" would truncate it.
  f = crt_fopen(win("new.txt").c_str(), "wx");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(crt_fopen(win("new.txt").c_str(), "wx"), nullptr);
}

TEST_F(CrtStream, FdopenOverAHandle) {
  int h = crt_open(win("h.txt").c_str(), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC | CRT_O_BINARY, CRT_S_IWRITE);
  ASSERT_GE(h, 0);
  // The handle was opened with CRT_O_BINARY, yet LF reaches the disk as CR LF: the stream's own
  // mode decides the translation.
  FILE *f = crt_fdopen(h, "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "%d\n", 42);
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(read_file(dir.file("h.txt")), "42\r\n");

  h = crt_open(win("h.txt").c_str(), CRT_O_RDONLY, 0);
  ASSERT_GE(h, 0);
  // The reverse case: the handle has no binary flag, but "rb" keeps the CR.
  f = crt_fdopen(h, "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "42\r\n");
  fclose(f);
  EXPECT_EQ(crt_fdopen(-1, "r"), nullptr);
}

TEST_F(CrtStream, CommitFlushesEveryKindOfStream) {
  // Each stream stays open: what is on disk after crt_fcommit was flushed
  // by it, not by fclose. Text streams are opened and closed one after
  // another, so a new one may take the address of the last.
  struct commit_case {
    const char *what;
    bool over_handle;
    const char *mode;
    const char *disk;
  };
  const commit_case cases[] = {
      {"text", false, "wt", "a\r\nb"},        {"binary", false, "wb", "a\nb"},
      {"text again", false, "w", "a\r\nb"},   {"text over a handle", true, "w", "a\r\nb"},
      {"binary over a handle", true, "wb", "a\nb"},
  };
  for (const commit_case &c : cases) {
    SCOPED_TRACE(c.what);
    FILE *f = nullptr;
    if (c.over_handle) {
      // Both rows over a handle use these same flags, so their different bytes come from c.mode
      // alone. CRT_O_TRUNC empties the file left by the row before, which the check for "" below
      // relies on.
      int h = crt_open(win("c.txt").c_str(), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC, CRT_S_IWRITE);
      ASSERT_GE(h, 0);
      f = crt_fdopen(h, c.mode);
    } else {
      f = crt_fopen(win("c.txt").c_str(), c.mode);
    }
    ASSERT_NE(f, nullptr);
    fputs("a\nb", f);
    EXPECT_EQ(read_file(dir.file("c.txt")), "") << "still in the stream's buffer";
    EXPECT_EQ(crt_fcommit(f), 0);
    EXPECT_EQ(read_file(dir.file("c.txt")), c.disk);
    EXPECT_EQ(fclose(f), 0);
  }

  errno = 0;
  EXPECT_EQ(crt_fcommit(nullptr), -1);
  EXPECT_EQ(errno, EBADF);
  char memory[16];
  // A memory stream has no file descriptor behind it, so there is nothing to commit.
  FILE *not_a_file = fmemopen(memory, sizeof memory, "w");
  ASSERT_NE(not_a_file, nullptr);
  errno = 0;
  EXPECT_EQ(crt_fcommit(not_a_file), -1);
  EXPECT_EQ(errno, EBADF);
  fclose(not_a_file);
}

}  // namespace
