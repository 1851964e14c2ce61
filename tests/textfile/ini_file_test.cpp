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
  // Only the first 179 characters take part.
  const std::string key_177(177, 'k'), key_178(178, 'k');
  const std::string fits = key_177 + ":v";     // exactly 179 characters
  const std::string value_cut = key_178 + ":v";  // the value falls behind the 179
  const std::string too_long = std::string(179, 'k') + ":v";  // so does the separator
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
      {value_cut, ':', key_178.c_str(), ""},
      {too_long, ':', nullptr, nullptr},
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

TEST(FindIniSection, ReadsOverLongHeadersInPieces) {
  // A header longer than 179 characters is compared by its first piece.
  halvern_test::TempDir dir;
  const std::string name(200, 'S');
  ASSERT_TRUE(halvern_test::write_file(dir.file("long.ini"), "[" + name + "]\nkey: 1\n"));
  FILE *file = stream_open(dir.windows_file("long.ini").c_str(), "rt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(find_ini_section(file, name.c_str()), 0);
  EXPECT_EQ(find_ini_section(file, std::string(177, 'S').c_str()), 1);
  stream_close(file);
}

}  // namespace
