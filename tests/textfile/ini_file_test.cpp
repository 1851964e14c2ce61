// The configuration-file format: entry splitting and section search on
// real files read through text-mode streams.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "textfile/file_wrappers.h"
#include "textfile/ini_file.h"

namespace {

TEST(SplitKeyValue, SplitsTrimsUnquotesAndCutsComments) {
  struct split_case {
    std::string line;
    char separator;
    const char *key;
    const char *value;
  };
  // An entry of up to 179 characters is split; a longer one is refused
  // whole rather than cut, unless what lies beyond is comment or blanks.
  const std::string key_177(177, 'k'), key_178(178, 'k');
  const std::string fits = key_177 + ":v";     // exactly 179 characters
  const std::string value_cut = key_178 + ":v";  // the value would fall behind the 179
  const std::string too_long = std::string(179, 'k') + ":v";  // so would the separator
  const std::string long_comment = "k: v  # " + std::string(300, 'c');
  const std::string trailing_blanks = "k: v" + std::string(300, ' ') + "\r\n";
  const split_case cases[] = {
      {"  POPALIAS_FILE \t:  \"C:\\mail\\alias.hvn\"  # the alias file\r\n", ':', "POPALIAS_FILE", "C:\\mail\\alias.hvn"},
      {"POPALIAS_FILE:C:\\mail\\alias.hvn\n", ':', "POPALIAS_FILE", "C:\\mail\\alias.hvn"},  // later ':' stay
      {"key # note: with colon", ':', nullptr, nullptr},
      {"key=value", ':', nullptr, nullptr},
      {"key=value", '=', "key", "value"},
      {"", ':', nullptr, nullptr},
      {"k:", ':', "k", ""},
      {":v", ':', "", "v"},
      {"k: \"", ':', "k", ""},           // a lone quote leaves nothing
      {"k: \"a\"b", ':', "k", "a\"b"},   // only an enclosing pair goes
      {"k: a \"b\"", ':', "k", "a \"b\""},
      {"k: \"a#b\"", ':', "k", "a"},      // '#' cuts inside quotes too
      {"\x0b k \x0c: \x0b v", ':', "k \x0c", "v"},
      {fits, ':', key_177.c_str(), "v"},
      {value_cut, ':', nullptr, nullptr},
      {too_long, ':', nullptr, nullptr},
      {long_comment, ':', "k", "v"},
      {trailing_blanks, ':', "k", "v"},
  };
  for (const split_case &c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    char key[ini_field_size], value[ini_field_size];
    std::strcpy(key, "untouched");
    std::strcpy(value, "untouched");
    const int result = split_key_value(c.line.c_str(), key, value, c.separator);
    if (!c.key) {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(key, "untouched");
      EXPECT_STREQ(value, "untouched");
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(key, c.key);
    EXPECT_STREQ(value, c.value);
  }
}

TEST(FindIniSection, FindsHeadersIgnoringCaseAndStopsAfterThem) {
  struct section_case {
    const char *content;
    const char *section;
    const char *next_line;  // the line read after a found header; null: not found
  };
  const section_case cases[] = {
      {"[Other]\r\nx: 1\r\n[halvernw]\r\nPOPALIAS_FILE: a\r\n", "HALVERNW", "POPALIAS_FILE: a\n"},
      {"[HALVERNW] \r\nkey: 1\r\n", "HALVERNW", nullptr},      // a blank after ']' spoils the name
      {"[HALVERNWX\nkey: 2\n", "HALVERNW", "key: 2\n"},        // the last character goes, whatever it is
      {"[HALVERNW]", "HALVERNW", ""},                            // header at the end, no line end
      {"  [HALVERNW]\nkey: 3\n", "HALVERNW", nullptr},         // '[' must come first
      {"[]\nkey: 4\n", "", "key: 4\n"},
      {"[\nkey: 5\n", "", "key: 5\n"},
      {"", "HALVERNW", nullptr},
      {"key: 1\n[A]\n[B]\nkey: 6\n", "b", "key: 6\n"},
  };
  halvern_test::TempDir dir;
  for (const section_case &c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_TRUE(halvern_test::write_file(dir.file("HALVERN.INI"), c.content));
    FILE *file = stream_open(dir.windows_file("HALVERN.INI").c_str(), "rt");
    ASSERT_NE(file, nullptr);
    // Read a little first: the search rewinds.
    char scratch[8];
    std::fgets(scratch, sizeof scratch, file);
    const int found = find_ini_section(file, c.section);
    EXPECT_EQ(found, c.next_line ? 1 : 0);
    if (c.next_line) {
      char line[64] = "";
      if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
      EXPECT_STREQ(line, c.next_line);
    }
    stream_close(file);
  }
}

// A line longer than the reader's room is cut and the rest of it, up to
// its LF, dropped: no tail of a line is ever read as a line of its own.
TEST(ReadIniLine, CutsOverLongLinesAndDropsTheirRest) {
  halvern_test::TempDir dir;
  const std::string long_line(300, 'x');
  ASSERT_TRUE(halvern_test::write_file(dir.file("lines.ini"),
                                       "short\r\n" + long_line + "[TAIL]\r\n" + std::string(9, 'n') + "\nlast"));
  FILE *file = stream_open(dir.windows_file("lines.ini").c_str(), "rt");
  ASSERT_NE(file, nullptr);
  char line[10];
  const struct {
    int result;
    const char *text;
  } expected[] = {
      {1, "short\n"},
      {2, "xxxxxxxxx"},  // the rest, "[TAIL]" included, is gone
      {1, "nnnnnnnnn"},  // fills the room exactly: its LF is taken, nothing cut
      {1, "last"},       // no LF at the end of the file
      {0, ""},
  };
  for (const auto &e : expected) {
    EXPECT_EQ(read_ini_line(file, line, sizeof line), e.result) << e.text;
    EXPECT_STREQ(line, e.text);
  }
  stream_close(file);
}

// The tail of a long line never counts as a header, and a header too long
// to read whole names no section, not even its first piece.
TEST(FindIniSection, LongLinesNeverYieldHeaders) {
  halvern_test::TempDir dir;
  const std::string name(200, 'S');
  const struct {
    std::string content;
    std::string section;
  } cases[] = {
      {"[OTHER]\n" + std::string(179, 'o') + "[HALVERNW]\nkey: 1\n", "HALVERNW"},
      {"[" + name + "]\nkey: 1\n", name},
      {"[" + name + "]\nkey: 1\n", std::string(177, 'S')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    ASSERT_TRUE(halvern_test::write_file(dir.file("long.ini"), c.content));
    FILE *file = stream_open(dir.windows_file("long.ini").c_str(), "rt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(find_ini_section(file, c.section.c_str()), 0);
    stream_close(file);
  }
}

}  // namespace
