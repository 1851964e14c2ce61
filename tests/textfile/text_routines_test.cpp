// Trimming, blank skipping, quotes, copying, case-insensitive comparison
// and path joining.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "textfile/text_routines.h"

namespace {

struct edit_case {
  const char *input;
  const char *expected;
};

// Runs an in-place edit on a writable copy of each input. The copy is unchecked, so an input must
// stay below 64 characters with its zero included; N is deduced from the array, so a table may
// have any number of rows.
template <typename Edit, size_t N>
void expect_edits(Edit edit, const edit_case (&cases)[N]) {
  for (const edit_case &c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.input);
    edit(buffer);
    EXPECT_STREQ(buffer, c.expected) << "input \"" << c.input << "\"";
  }
}

// CR and LF go in any order and number, even when nothing else is in the text. A blank before them
// ends the trimming, and line ends inside the text stay.
TEST(TextRoutines, TrimCrlfRemovesOnlyTrailingLineEnds) {
  const edit_case cases[] = {
      {"abc\r\n\r\n", "abc"}, {"\r\n\n\r", ""}, {"a\rb\nc\n", "a\rb\nc"}, {"abc \r\n", "abc "}, {"", ""},
  };
  expect_edits(trim_crlf, cases);
}

// Blank, tab, CR and LF are trimmed, while vertical tab and form feed stay, although skip_blanks
// passes over both.
TEST(TextRoutines, TrimTrailingBlanksUsesTheSmallerSet) {
  const edit_case cases[] = {
      {"a \t\r\n", "a"}, {"  a", "  a"}, {"a\v", "a\v"}, {"a\f", "a\f"}, {" \t ", ""},
  };
  expect_edits(trim_trailing_blanks, cases);
}

TEST(TextRoutines, SkipBlanksStopsAtTheFirstNonWhiteCharacter) {
  struct skip_case {
    const char *input;
    size_t skipped;
  };
  const skip_case cases[] = {
      {"\t\n\v\f\r x", 6}, {"x ", 0}, {"   ", 3}, {"", 0}, {"\xA0x", 0}, {"\x85", 0},
  };
  for (const skip_case &c : cases) EXPECT_EQ(skip_blanks(c.input), c.input + c.skipped) << c.input;
  // Going through all 256 values also covers bytes from 128 up, which are negative where char is
  // signed and must not count as white space.
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(is_white_space(static_cast<char>(byte)), (byte >= 9 && byte <= 13) || byte == 32) << byte;
}

// A closing quote goes only if the text also began with one, while an opening quote goes even
// without a partner. A lone quote is both first and last character and must be removed just once.
TEST(TextRoutines, StripQuotesRemovesOnePair) {
  const edit_case cases[] = {
      {"\"a b\"", "a b"}, {"\"", ""}, {"\"\"", ""}, {"a\"", "a\""}, {"\"a", "a"}, {"\"\"a\"\"", "\"a\""}, {"", ""},
  };
  expect_edits(strip_quotes, cases);
}

TEST(TextRoutines, SlashesBecomeBackslashes) {
  const edit_case cases[] = {{"a/b\\c/", "a\\b\\c\\"}, {"//srv", "\\\\srv"}, {"plain", "plain"}};
  expect_edits(slashes_to_backslashes, cases);
}

TEST(TextRoutines, CopyBoundedCutsZeroFillsAndTerminates) {
  struct copy_case {
    const char *source;
    size_t size;
    const char *expected;  // the first size bytes of the destination
  };
  const copy_case cases[] = {
      {"abcdef", 1, ""},
      {"abcdef", 4, "abc"},
      {"ab", 6, "ab\0\0\0"},
      {"abcde", 6, "abcde"},
  };
  for (const copy_case &c : cases) {
    char destination[8];
    // The filler makes both sides visible: zeros up to size must have replaced it, and the byte at
    // index size must still hold it. A case's size therefore has to stay below 8.
    std::memset(destination, 'x', sizeof destination);
    EXPECT_EQ(copy_bounded(destination, c.source, c.size), destination);
    // Both strings are built with an explicit length, so the zeros take part in the comparison.
    // For size 6 the literal "ab\0\0\0" supplies five characters and its own closing zero.
    EXPECT_EQ(std::string(destination, c.size), std::string(c.expected, c.size)) << c.source << " " << c.size;
    EXPECT_EQ(destination[c.size], 'x') << "wrote past size";
  }
}

TEST(TextRoutines, CaseInsensitiveEqualityMapsOnlyAsciiLetters) {
  struct compare_case {
    const char *a;
    const char *b;
    int equal;
  };
  // '[' and '{' differ only in bit 0x20, just as 'A' and 'a' do, so a comparison that merely
  // ignored that bit would wrongly call them equal. The same goes for '@' and '`'.
  const compare_case cases[] = {
      {"popalias_file", "POPALIAS_FILE", 1},
      {"HalvernW", "HALVERNW", 1},
      {"", "", 1},
      {"abc", "abcd", 0},
      {"abcd", "abc", 0},
      {"[", "{", 0},           // only a-z map to A-Z
      {"@", "`", 0},
      {"\xe4", "\xc4", 0},     // bytes above 0x7F compare as they are
  };
  for (const compare_case &c : cases) EXPECT_EQ(text_equal_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextRoutines, MakePathAddsABackslashOnlyWhereNeeded) {
  struct join_case {
    const char *directory;
    const char *name;
    const char *expected;
  };
  // No backslash is added after an empty directory, a colon, a backslash or a slash. "C:" thus
  // gives "C:x.txt", which is relative to the current directory of that drive.
  const join_case cases[] = {
      {"", "HALVERN.INI", "HALVERN.INI"},
      {"C:", "x.txt", "C:x.txt"},
      {"C:\\", "x.txt", "C:\\x.txt"},
      {"C:\\mail", "x.txt", "C:\\mail\\x.txt"},
      {"mail/", "x.txt", "mail/x.txt"},
      {"a\\.\\b", "..\\x", "a\\.\\b\\..\\x"},  // nothing is normalised
  };
  for (const join_case &c : cases) {
    char result[64];
    EXPECT_EQ(make_path(result, c.directory, c.name), result);
    EXPECT_STREQ(result, c.expected);
    // The directory's own buffer may take the result.
    char in_place[64];
    // The buffer must hold the directory, a possible backslash, the name and the zero, since the
    // result grows in place.
    std::strcpy(in_place, c.directory);
    EXPECT_STREQ(make_path(in_place, in_place, c.name), c.expected);
  }
}

}  // namespace
