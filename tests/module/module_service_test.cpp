// The module serving PopPass inside the test process, against a fake host:
// configuration, the host table copy, and the panel's counters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fake_host.h"
#include "loaded_module.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

constexpr const char greeting[] = "200 test.example HalvernW PopPass server ready.\r\n";
constexpr const char user_ok[] = "300 Send current password using PASS command:\r\n";

class ModuleService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.load());
    std::string dir = base.windows_file("x");
    fake_host::host().base_dir_windows = dir.substr(0, dir.size() - 2);
    fake_host::host().passwords = {{"alice", "pw"}, {"mapped", "pw"}};
    table = fake_host::make_table();
    ASSERT_TRUE(halvern_test::write_file(aliases.file("map.txt"), "alice=mapped\n"));
  }

  void start(const std::string &ini) {
    if (!ini.empty()) {
      ASSERT_TRUE(halvern_test::write_file(base.file("HALVERN.INI"), ini));
    }
    char result[12];
    module.init("HALVERNW", &table, result);
    // Everything later goes through the module's own copy of the table.
    std::memset(&table, 0, sizeof table);
    module.startup();
  }

  // The account name that a login as alice reaches.
  std::string login_reaches() {
    halvern_test::TcpClient client;
    EXPECT_EQ(client.read_line(), greeting);
    client.send("USER alice\r\nPASS pw\r\nQUIT\r\n");
    EXPECT_EQ(client.read_line(), user_ok);
    std::string reply = client.read_line();
    size_t open = reply.find('\''), close = reply.rfind('\'');
    return open != std::string::npos && close > open ? reply.substr(open + 1, close - open - 1) : reply;
  }

  std::string alias_path() { return aliases.windows_file("map.txt"); }

  halvern_test::TempDir base, aliases;
  loaded_module module;
  host_interface_table table;
};

struct config_case {
  const char *name;
  const char *ini;  // %s: the alias file's path
  const char *reaches;
};

const config_case config_cases[] = {
    {"upper case", "[HALVERNW]\nPOPALIAS_FILE:%s\n", "mapped"},
    {"lower-case section and key", "[halvernw]\npopalias_file:%s\n", "mapped"},
    {"quoted value, blanks around the colon", "[HalvernW]\n  POPALIAS_FILE  :  \"%s\"  \n", "mapped"},
    {"CR LF lines and a comment", "[HALVERNW]\r\nPOPALIAS_FILE: %s # aliases\r\n", "mapped"},
    {"equals sign instead of the colon", "[HALVERNW]\nPOPALIAS_FILE=%s\n", "alice"},
    {"a '[' line ends the section", "[HALVERNW]\n[\nPOPALIAS_FILE:%s\n", "alice"},
    {"another section", "[OTHER]\nPOPALIAS_FILE:%s\n", "alice"},
    {"blank after the header's bracket", "[HALVERNW] \nPOPALIAS_FILE:%s\n", "alice"},
    {"a later key replaces an earlier one", "[HALVERNW]\nPOPALIAS_FILE:C:\\none\nPOPALIAS_FILE:%s\n", "mapped"},
    {"no configuration file", "", "alice"},
};

void PrintTo(const config_case &c, std::ostream *os) { *os << c.name; }

class ModuleConfiguration : public ModuleService, public ::testing::WithParamInterface<config_case> {};

TEST_P(ModuleConfiguration, AliasFileSetting) {
  const config_case &c = GetParam();
  std::string ini;
  if (*c.ini) {
    char text[512];
    std::snprintf(text, sizeof text, c.ini, alias_path().c_str());
    ini = text;
  }
  start(ini);
  EXPECT_EQ(login_reaches(), c.reaches);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleConfiguration, ::testing::ValuesIn(config_cases),
                         [](const auto &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

std::string label(HWND panel, int id) {
  char text[256] = "?";
  GetDlgItemTextA(panel, id, text, sizeof text);
  return text;
}

// Labels are written by the module's threads; wait a bounded time.
bool label_becomes(HWND panel, int id, const std::string &text) {
  for (int i = 0; i < 500; ++i) {
    if (label(panel, id) == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

HWND make_frame() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "TestFrame";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "TestFrame", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 100, nullptr, nullptr, nullptr,
                         nullptr);
}

TEST_F(ModuleService, CountersReachThePanelOnlyOnceItExists) {
  start("");
  for (int i = 0; i < 2; ++i) {
    halvern_test::TcpClient client;
    EXPECT_EQ(client.read_line(), greeting);
    client.send("USER nobody\r\nPASS x\r\n");
    EXPECT_EQ(client.read_line(), user_ok);
    EXPECT_EQ(client.read_line(), "554 Incorrect username or password.\r\n");
  }
  HWND frame = make_frame();
  HWND panel = module.create_dialog(frame);
  ASSERT_NE(panel, nullptr);
  char title[128] = "";
  GetWindowTextA(frame, title, sizeof title);
  EXPECT_STREQ(title, "Halvern PopPass Server");
  // The counts so far are not shown until the next change.
  EXPECT_EQ(label(panel, 101), "0");
  EXPECT_EQ(label(panel, 102), "0");
  EXPECT_EQ(label(panel, 103), "-");
  EXPECT_EQ(label(panel, 104), "-");

  halvern_test::TcpClient client;
  EXPECT_EQ(client.read_line(), greeting);
  EXPECT_TRUE(label_becomes(panel, 101, "3"));
  EXPECT_TRUE(label_becomes(panel, 104, "127.0.0.1"));
  client.send("USER someone\r\nPASS wrong\r\n");
  EXPECT_EQ(client.read_line(), user_ok);
  EXPECT_TRUE(label_becomes(panel, 103, "someone"));
  EXPECT_EQ(client.read_line(), "554 Incorrect username or password.\r\n");
  EXPECT_TRUE(label_becomes(panel, 102, "3"));
  auto events = fake_host::events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], "6000 10 HalvernW: User someone, password failure");
}

}  // namespace
