// The alias map read directly from a file in the host's base directory:
// lines longer than a piece, values cut to the caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include "fake_host_table.h"
#include "poppass/alias_map.h"
#include "support/temp_dir.h"

namespace {

class AliasMap : public ::testing::Test {
 protected:
  void SetUp() override {
    host.base_dir = dir.windows_file("");
    host.base_dir.pop_back();  // no trailing backslash, as a host gives it
  }
  // The name as the session passes it: a 256-byte buffer, size 255.
  std::string mapped(const std::string &file_text, const std::string &name) {
    EXPECT_TRUE(halvern_test::write_file(dir.file("POPALIAS.HVN"), file_text));
    char buffer[256] = {};
    name.copy(buffer, sizeof buffer - 1);
    map_alias(buffer, 255);
    return buffer;
  }
  halvern_test::TempDir dir;
  textfile_test::FakeHost host;
};

TEST_F(AliasMap, TheTailOfALongLineIsNeverALineOfItsOwn) {
  const std::string long_comment = "#" + std::string(254, 'c') + "zed=bob\n";
  const std::string long_mapping = "x=" + std::string(253, 'y') + "dan=alice\r\n";
  const struct {
    std::string file;
    std::string name;
    std::string expected;
  } cases[] = {
      // A commented-out line stays a comment, however long.
      {long_comment + "other=carol\n", "zed", "zed"},
      // The tail of a long live line maps nothing; the line itself maps
      // to what fits in its first piece.
      {long_mapping, "dan", "dan"},
      {long_mapping, "x", std::string(253, 'y')},
      // The line after a long one is read from its start.
      {long_comment + "zed=carol\n", "zed", "carol"},
      {long_mapping + "dan=dave\n", "dan", "dave"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapped(c.file, c.name), c.expected);
  }
}

TEST_F(AliasMap, ValueIsCutToTheBuffer) {
  // An empty name leaves a piece of 254 value characters, the most a
  // session's buffer takes; a smaller buffer cuts it and terminates it.
  const std::string value(254, 'v');
  EXPECT_EQ(mapped("=" + value + "tail\n", ""), value);
  char small[8] = "";
  map_alias(small, 6);
  EXPECT_STREQ(small, "vvvvv");
}

}  // namespace
