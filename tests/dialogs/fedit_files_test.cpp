// The editor's routines on their own: copy_file, same_file,
// path_extension and get_edit_text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dialogs/fedit.h"
#include "runtime/ama.h"
#include "support/temp_dir.h"

using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

namespace {

// The term i * 7 alone repeats every 256 bytes; i / 251 shifts it, so that a block copied twice or
// out of place shows. Byte 0 is 0, while byte 20480, the first after one full buffer, is 81:
// 143360 + 81, cut to eight bits.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(CopyFile, CopiesEveryByteInBinaryMode) {
  TempDir dir;
  // Around the 20480-byte buffer: below, exactly, one more, several.
  for (size_t size : {size_t{0}, size_t{5}, size_t{20480}, size_t{20481}, size_t{61440 + 17}}) {
    SCOPED_TRACE(size);
    // The tail has a CR LF pair, a lone LF and a lone CR, so text-mode translation would change
    // the bytes even at size 0.
    std::string bytes = pattern(size) + "\r\n\n\r";
    write_file(dir.file("SOURCE.DAT"), bytes);
    // At 45 bytes this is longer than the two smallest sources (4 and 9 bytes), so old text would
    // remain if the copy did not truncate its destination.
    write_file(dir.file("COPY.DAT"), "something longer than nothing, to be replaced");
    EXPECT_EQ(copy_file(dir.windows_file("COPY.DAT").c_str(), dir.windows_file("SOURCE.DAT").c_str()), 1);
    EXPECT_EQ(read_file(dir.file("COPY.DAT")), bytes);
  }
}

TEST(CopyFile, RefusesItselfAndFailures) {
  TempDir dir;
  write_file(dir.file("ONE.TXT"), "one");
  std::string one = dir.windows_file("ONE.TXT");
  // Opening the destination for writing first would empty the only copy, which is why the content
  // is read back as well.
  EXPECT_EQ(copy_file(one.c_str(), one.c_str()), 0) << "a file is not copied onto itself";
  EXPECT_EQ(read_file(dir.file("ONE.TXT")), "one");
  EXPECT_EQ(copy_file(dir.windows_file("TWO.TXT").c_str(), dir.windows_file("MISSING.TXT").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("TWO.TXT"))) << "no destination for a missing source";
  EXPECT_EQ(copy_file(dir.windows_file("NO_DIR\\TWO.TXT").c_str(), one.c_str()), 0);
}

TEST(SameFile, NamesSizesAndAccessTimes) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("OTHER"));
  write_file(dir.file("A.TXT"), "same");
  write_file(dir.file("OTHER/A.TXT"), "diff size");
  write_file(dir.file("B.TXT"), "same");
  // Same name and size elsewhere: the access time decides, to the second.
  std::filesystem::create_directory(dir.file("SAME_SECOND"));
  std::filesystem::create_directory(dir.file("LATER"));
  write_file(dir.file("SAME_SECOND/A.TXT"), "same");
  write_file(dir.file("LATER/A.TXT"), "same");
  // The access time comes first in the pair; UTIME_OMIT leaves the modification time alone. A
  // failed ASSERT here leaves only the lambda, not the test.
  auto set_access = [&](const char *name, long nanoseconds, time_t seconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
  };
  // The first two times differ by almost 0.9 seconds within one second and must match. The third
  // has the first one's nanoseconds but the next second, and must not.
  set_access("A.TXT", 100, 1500000000);
  set_access("SAME_SECOND/A.TXT", 900000000, 1500000000);
  set_access("LATER/A.TXT", 100, 1500000001);
  std::string a = dir.windows_file("A.TXT");
  struct same_case {
    std::string first, second;
    int expected;
  };
  std::string lower = a;
  // Only the five characters of the name change case; the directory part stays as it was.
  lower.replace(lower.size() - 5, 5, "a.txt");
  // Equal names are not enough: in the last row both paths are identical, yet the result is 0
  // because no such file exists.
  const same_case cases[] = {
      {a, a, 1},
      {a, lower, 1},                                  // names ignore case
      {a, dir.windows_file("B.TXT"), 0},              // other name
      {a, dir.windows_file("OTHER\\A.TXT"), 0},       // same name, other size
      {a, dir.windows_file("SAME_SECOND\\A.TXT"), 1}, // accessed in the same second
      {a, dir.windows_file("LATER\\A.TXT"), 0},       // accessed a second later
      {a, dir.windows_file("OTHER\\MISSING.TXT"), 0},
      {dir.windows_file("MISSING.TXT"), dir.windows_file("MISSING.TXT"), 0},
  };
  for (const same_case &c : cases) EXPECT_EQ(same_file(c.first.c_str(), c.second.c_str()), c.expected) << c.second;
}

TEST(PathExtension, LastDotOfTheNamePart) {
  struct extension_case {
    const char *path;
    const char *extension;  // null: none
  };
  // A dot in a directory name must not count, as in DATA.D. A name that starts with its only dot
  // is all extension, and a trailing dot gives "." rather than null, so callers can meet an
  // extension without letters.
  const extension_case cases[] = {
      {"NOTES.TXT", ".TXT"}, {"C:\\DIR\\ARCHIVE.TAR.GZ", ".GZ"}, {"README", nullptr},
      {"C:\\DATA.D\\README", nullptr}, {"C:\\DIR\\.hidden", ".hidden"}, {"NAME.", "."},
  };
  for (const extension_case &c : cases) {
    const char *found = path_extension(c.path);
    if (!c.extension) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_STREQ(found, c.extension);
      EXPECT_GE(found, c.path);
    }
  }
}

// Gives each test a fresh dialog with two edit controls: a wrapping multi-line one under id 101
// and a single-line one under id 102. The text can be fetched by dialog and id, or from the
// control's own handle.
class EditText : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // 60 pixels at the system font's 7 pixels a character: 8 columns.
    multi = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_MULTILINE, 0, 0, 60, 100, dialog,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(101)), nullptr, nullptr);
    single = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 60, 12, dialog,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(102)), nullptr, nullptr);
  }
  // Destroying the dialog destroys both child controls with it.
  void TearDown() override { DestroyWindow(dialog); }
  HWND dialog = nullptr, multi = nullptr, single = nullptr;
};

TEST_F(EditText, NewBlockUnformatted) {
  struct block_case {
    HWND *control;
    const char *text;
    const char *expected;
  };
  // In the wrapping case "wrap this" would need 9 of the 8 columns, so the line breaks after "wrap
  // "; "this line" is too long in the same way. The space before each break stays.
  const block_case cases[] = {
      {&multi, "one\r\ntwo", "one\ntwo\n"},             // a last line gets its LF
      {&multi, "one\r\n", "one\n"},
      {&multi, "", ""},
      {&multi, "wrap this line", "wrap \nthis \nline\n"},  // soft breaks become lines
      {&single, "single", "single"},                    // not multi-line: no LF added
  };
  for (const block_case &c : cases) {
    SCOPED_TRACE(c.text);
    SetWindowTextA(*c.control, c.text);
    // Starts each case with soft line breaks switched off in the control, so the ones in the
    // result come from get_edit_text itself.
    SendMessageA(*c.control, EM_FMTLINES, FALSE, 0);
    // With a null buffer the routine allocates the block, and the caller releases it with
    // ama_free.
    char *text = get_edit_text(dialog, GetDlgCtrlID(*c.control), nullptr, 0, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected);
    ama_free(text);
  }
  SetWindowTextA(multi, "a\r\nb");
  // With id 0 the handle passed is the edit control itself, not its dialog.
  char *raw = get_edit_text(multi, 0, nullptr, 0, 0);
  EXPECT_STREQ(raw, "a\r\nb") << "without unformat the text is as the control has it";
  ama_free(raw);
}

TEST_F(EditText, CallersBufferTakesAtMostLengthCharacters) {
  SetWindowTextA(multi, "abcdef");
  char buffer[8];
  // Four characters and the terminator take 5 bytes here; the unformatted call below takes 6 with
  // its LF. The result is the caller's buffer, so nothing is freed.
  EXPECT_EQ(get_edit_text(dialog, 101, buffer, 4, 0), buffer);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(get_edit_text(dialog, 101, buffer, 4, 1), buffer);
  EXPECT_STREQ(buffer, "abcd\n") << "length + 2 bytes hold the added LF";
}

}  // namespace
