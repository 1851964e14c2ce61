// Host-relative paths, formatted output to the host and its event log,
// and line input from and output to low-level handles.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/module_instance.h"
#include "fake_host_table.h"
#include "support/temp_dir.h"
#include "textfile/file_wrappers.h"
#include "textfile/handle_io.h"
#include "textfile/host_events.h"
#include "textfile/host_paths.h"

namespace {

using textfile_test::FakeHost;

// The program's string table, for log_event_res: a format of exactly 254
// characters, one of 255 (cut to 254 when loaded), and an event text.
const std::string format_254 = "%s" + std::string(252, 'f');
const std::string format_255 = "%s" + std::string(253, 'g');
const win32_string_resource strings[] = {
    {1000, "HalvernW: User %s, password failure"},
    {7001, format_254.c_str()},
    {7002, format_255.c_str()},
};

TEST(HostPaths, JoinTheHostDirectoryWithTheName) {
  struct path_case {
    std::string directory;
    const char *expected;
  };
  // A directory text of 127 characters is used whole; a longer one gives
  // an empty result, never a cut directory that names some other place.
  const std::string longest = "C:\\" + std::string(124, 'd');
  const std::string longest_joined = longest + "\\HALVERN.INI";
  const std::string too_long = longest + "e";
  const path_case cases[] = {
      {"C:\\mail", "C:\\mail\\HALVERN.INI"},
      {"C:\\mail\\", "C:\\mail\\HALVERN.INI"},
      {"C:", "C:HALVERN.INI"},
      {"", "HALVERN.INI"},  // the host answers no directory
      {longest, longest_joined.c_str()},
      {too_long, ""},
      {"C:\\" + std::string(150, 'd'), ""},
  };
  FakeHost host;
  for (const path_case &c : cases) {
    host.base_dir = c.directory;
    host.second_dir = c.directory;
    char result[300];
    EXPECT_EQ(host_base_path(result, "HALVERN.INI"), result);
    EXPECT_STREQ(result, c.expected);
    EXPECT_STREQ(host_second_path(result, "HALVERN.INI"), c.expected);
  }
  host.base_dir = "C:\\base";
  host.second_dir = "C:\\second";
  char result[300];
  EXPECT_STREQ(host_base_path(result, "x"), "C:\\base\\x");
  EXPECT_STREQ(host_second_path(result, "x"), "C:\\second\\x");
}

TEST(HostEvents, FormattedTextReachesTheHost) {
  FakeHost host;
  EXPECT_EQ(host_printf(0x12345678, "%s has %d new messages", "anna", 3), 23);
  log_eventf(6000, 10, "HalvernW: User %s, password failure", "bob");
  ASSERT_EQ(host.put_texts.size(), 1u);
  EXPECT_EQ(host.put_texts[0].first, 0x12345678);
  EXPECT_EQ(host.put_texts[0].second, "anna has 3 new messages");
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].code1, 6000);
  EXPECT_EQ(host.events[0].code2, 10);
  EXPECT_EQ(host.events[0].text, "HalvernW: User bob, password failure");

  // Texts beyond the buffers are cut, never written past them.
  const std::string big(9000, 'z');
  EXPECT_EQ(host_printf(1, "%s", big.c_str()), 8207);
  log_eventf(1, 2, "%s", big.c_str());
  EXPECT_EQ(host.put_texts.back().second, big.substr(0, 8207));
  EXPECT_EQ(host.events.back().text, big.substr(0, 1023));
}

TEST(HostEvents, ResourceFormatsAreCutTo254CharactersAndAMissingOneIsEmpty) {
  FakeHost host;
  module_instance = GetModuleHandleA(nullptr);
  const struct {
    UINT id;
    std::string expected;
  } cases[] = {
      {1000, "HalvernW: User bob, password failure"},
      {7001, "bob" + std::string(252, 'f')},  // used whole
      {7002, "bob" + std::string(252, 'g')},  // its last character cut
      {7999, ""},                              // no such string: an empty text
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    host.events.clear();
    log_event_res(6000, 10, c.id, "bob");
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].code1, 6000);
    EXPECT_EQ(host.events[0].code2, 10);
    EXPECT_EQ(host.events[0].text, c.expected);
  }
}

TEST(HandleIo, HandlePrintfWritesTheFormattedText) {
  halvern_test::TempDir dir;
  const std::string path = dir.windows_file("out.txt");
  const int handle = handle_open(path.c_str(), CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC | CRT_O_BINARY,
                                 CRT_S_IREAD | CRT_S_IWRITE);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(handle_printf(handle, "%03d %s\r\n", 7, "line"), 10);
  EXPECT_EQ(handle_printf(handle, "%s", ""), 0);
  EXPECT_EQ(handle_close(handle), 0);
  EXPECT_EQ(halvern_test::read_file(dir.file("out.txt")), "007 line\r\n");
}

TEST(HandleIo, ReadHandleLineKeepsSizeMinusThreeAndSkipsTheRest) {
  halvern_test::TempDir dir;
  ASSERT_TRUE(halvern_test::write_file(dir.file("lines.txt"),
                                       "abcdefghijklmnopqrst\nshort\n\n" + std::string(200, 'x') + "\ntail"));
  const int handle = handle_open(dir.windows_file("lines.txt").c_str(), CRT_O_RDONLY | CRT_O_BINARY, 0);
  ASSERT_NE(handle, -1);
  struct read_case {
    int size;
    int stored;
    const char *text;
  };
  const read_case reads[] = {
      {10, 7, "abcdefg"},  // a 20-character line: 7 kept, the handle moves to the next line
      {10, 6, "short\n"},  // the LF is stored like any other byte
      {10, 1, "\n"},
      {300, 201, nullptr},  // 200 characters and the LF
      {10, 4, "tail"},      // the last line without LF
      {10, 0, ""},          // end of input
  };
  for (const read_case &r : reads) {
    char buffer[300];
    std::memset(buffer, '?', sizeof buffer);
    EXPECT_EQ(read_handle_line(buffer, r.size, handle), r.stored);
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(r.stored));
    if (r.text) {
      EXPECT_STREQ(buffer, r.text);
    }
  }
  EXPECT_EQ(handle_close(handle), 0);

  // A failing read answers -1.
  char buffer[16];
  EXPECT_EQ(read_handle_line(buffer, sizeof buffer, handle), -1);
}

}  // namespace

WIN32_DEFINE_MAIN_MODULE = {
    WIN32_MODULE_ABI_VERSION, nullptr, nullptr, 0, strings, sizeof strings / sizeof strings[0], nullptr, 0, nullptr,
};
