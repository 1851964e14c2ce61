// The module serving PopPass inside the test process, against a fake host:
// configuration, the host table copy, and the panel's counters.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>
#include <cstring>
#include <string>
#include <thread>

#include "fake_host.h"
#include "poppass/login_throttle_store.h"
#include "loaded_module.h"
#include "scripted_sockets.h"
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
    started = true;
  }

  // The module's threads use the fake host and the sockets library: stop
  // them before the process's static objects go away.
  void TearDown() override {
    if (started) module.shutdown();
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
  bool started = false;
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

// Lines longer than the reader's room: the rest of such a line is dropped
// whole, never read as a line of its own, and an entry too long to split
// whole is refused rather than cut.
const std::string comment_with_a_tail = "[HALVERNW]\n#" + std::string(254, 'c') + "POPALIAS_FILE:%s\n";
const std::string long_line_with_a_header_tail =
    "[OTHER]\n" + std::string(179, 'o') + "[HALVERNW]\nPOPALIAS_FILE:%s\n";
// Cut behind the 179th character, the value would be the alias file's path.
const std::string value_with_a_long_tail = "[HALVERNW]\nPOPALIAS_FILE:%s" + std::string(200, ' ') + "tail\n";

const config_case long_line_cases[] = {
    {"a long comment's tail is no setting", comment_with_a_tail.c_str(), "alice"},
    {"a long line's tail is no section header", long_line_with_a_header_tail.c_str(), "alice"},
    {"an over-long value is refused, not cut", value_with_a_long_tail.c_str(), "alice"},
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

std::string case_name(const ::testing::TestParamInfo<config_case> &info) {
  std::string name;
  for (const char *p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleConfiguration, ::testing::ValuesIn(config_cases), case_name);
INSTANTIATE_TEST_SUITE_P(LongLines, ModuleConfiguration, ::testing::ValuesIn(long_line_cases), case_name);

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
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "6000 10 HalvernW: User someone, password failure");
  // The third refusal from one address uses up its free ones.
  EXPECT_EQ(events[3].rfind("6000 10 HalvernW: Address 127.0.0.1 throttled after 3 refused logins", 0), 0u);
}

// Waits a bounded time for the status word to satisfy want.
template <typename Want>
uint32_t state_becomes(loaded_module &module, Want want) {
  uint32_t word = module.state(0, 0);
  for (int i = 0; i < 500 && !want(word); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    word = module.state(0, 0);
  }
  return word;
}

// Waits a bounded time for the module's "hvmi_listening" to answer want;
// its last answer, -1 when the module has no such export.
int32_t listening_becomes(loaded_module &module, int32_t want) {
  auto listening =
      reinterpret_cast<hvmi_listening_fn>(reinterpret_cast<void *>(GetProcAddress(module.handle, "hvmi_listening")));
  if (!listening) return -1;
  int32_t answer = listening();
  for (int i = 0; i < 500 && answer != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answer = listening();
  }
  return answer;
}

size_t events_containing(const std::string &text) {
  auto events = fake_host::events();
  return std::count_if(events.begin(), events.end(),
                       [&](const std::string &e) { return e.find(text) != std::string::npos; });
}

// The scripted sockets library in the host's base directory, where the
// module finds it before the system's: every socket call of the service
// then follows the test's script.
class ScriptedServiceSockets {
 public:
  explicit ScriptedServiceSockets(const halvern_test::TempDir &base) {
    std::filesystem::copy_file(halvern_test::bin_dir() + "/testlibs/WSCRIPT32.DLL", base.file("WSOCK32.DLL"));
    library_ = LoadLibraryA(base.windows_file("WSOCK32.DLL").c_str());
    if (!library_) return;
    push_ = reinterpret_cast<script_push_fn>(reinterpret_cast<void *>(GetProcAddress(library_, SCRIPT_PUSH_NAME)));
    calls_ = reinterpret_cast<script_call_count_fn>(
        reinterpret_cast<void *>(GetProcAddress(library_, SCRIPT_CALL_COUNT_NAME)));
    call_at_ =
        reinterpret_cast<script_call_at_fn>(reinterpret_cast<void *>(GetProcAddress(library_, SCRIPT_CALL_AT_NAME)));
  }
  bool loaded() const { return push_ && calls_ && call_at_; }
  void push(int ordinal, int result, int error = 0, const std::string &data = "") {
    push_(ordinal, result, error, data.data(), static_cast<int>(data.size()));
  }
  // Waits a bounded time (polls times 10 ms) until ordinal has been called
  // count times.
  bool calls_reach(int ordinal, int count, int polls = 500) {
    for (int i = 0; i < polls && calls_(ordinal) < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calls_(ordinal) >= count;
  }
  // Waits a bounded time until count selects have waited to write: a
  // session's first, for its greeting, comes right after its address step.
  bool write_waits_reach(int count) {
    for (int i = 0; i < 500 && write_waits() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return write_waits() >= count;
  }

 private:
  HMODULE library_ = nullptr;
  script_push_fn push_ = nullptr;
  script_call_count_fn calls_ = nullptr;
  script_call_at_fn call_at_ = nullptr;

  int write_waits() const {
    int n = 0;
    script_call_record record{};
    for (int i = 0; call_at_(i, &record); ++i) n += record.ordinal == 18 && (record.sets & 2) ? 1 : 0;
    return n;
  }
};

// A session whose client address cannot be read leaves the panel's last
// address as the session before it set it.
TEST_F(ModuleService, AnUnreadableClientAddressLeavesTheLastAddressLabel) {
  constexpr int ord_accept = 1, ord_closesocket = 3, ord_getpeername = 5, ord_recv = 16, ord_select = 18;
  ScriptedServiceSockets sockets(base);
  ASSERT_TRUE(sockets.loaded());
  HWND panel = module.create_dialog(make_frame());
  ASSERT_NE(panel, nullptr);
  // The first client's address is 10.1.2.3.
  sockets.push(ord_select, 1);
  sockets.push(ord_accept, 500);
  sockets.push(ord_getpeername, 0, 0, std::string("\x0a\x01\x02\x03", 4));
  start("");
  EXPECT_TRUE(label_becomes(panel, 104, "10.1.2.3"));
  ASSERT_TRUE(sockets.write_waits_reach(1));  // its greeting
  // The second one's cannot be read (the script's getpeername fails). The
  // first session waits to write, and may take a ready select meant for the
  // listener: they are given one at a time until the listener has one.
  sockets.push(ord_accept, 501);
  for (int i = 0; i < 250 && !sockets.calls_reach(ord_getpeername, 2, 0); ++i) {
    sockets.push(ord_select, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(sockets.calls_reach(ord_getpeername, 2));
  ASSERT_TRUE(sockets.write_waits_reach(2));
  EXPECT_EQ(label(panel, 104), "10.1.2.3");
  EXPECT_TRUE(label_becomes(panel, 101, "2"));
  // Both sessions end: their greetings go out and their clients close.
  // The listener takes its share of the ready selects (and then finds
  // nothing to accept), so again they are given one at a time.
  sockets.push(ord_recv, 0);
  sockets.push(ord_recv, 0);
  for (int i = 0; i < 250 && !sockets.calls_reach(ord_closesocket, 2, 0); ++i) {
    sockets.push(ord_select, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(sockets.calls_reach(ord_closesocket, 2));
}

TEST_F(ModuleService, TrustedNetworksAndValuesNotUnderstood) {
  start("[HALVERNW]\nMAX_SESSIONS_PER_ADDRESS: 1\nMAX_SESSIONS: lots\n"
        "TRUSTED_ADDRESSES: 127.0.0.0/30, junk 300.1.1.1\nTRUSTED_ADDRESSES: 10.9.8.7/33\n");
  for (const char *bad : {"MAX_SESSIONS value 'lots'", "TRUSTED_ADDRESSES value 'junk'",
                          "TRUSTED_ADDRESSES value '300.1.1.1'", "TRUSTED_ADDRESSES value '10.9.8.7/33'"})
    EXPECT_EQ(events_containing(std::string("HalvernW: HALVERN.INI: ") + bad + " is not understood, ignored"), 1u)
        << bad;
  struct row {
    const char *source;
    bool second_served;
  } const rows[] = {
      {"127.0.0.1", true},   // inside 127.0.0.0/30
      {"127.0.0.3", true},   // its last address
      {"127.0.0.4", false},  // just outside: one session only
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.source);
    halvern_test::TcpClient first(106, 5000, r.source), second(106, 5000, r.source);
    EXPECT_EQ(first.read_line(), greeting);
    EXPECT_EQ(second.read_line(), r.second_served ? greeting : "554 Too many connections - try again later.\r\n");
  }
}

TEST_F(ModuleService, ShutdownEndsTheListenerAndEverySessionBeforeItReturns) {
  start("");
  ASSERT_EQ(listening_becomes(module, 1), 1);
  ASSERT_EQ(state_becomes(module, [](uint32_t w) { return w == 0x10081; }), 0x10081u);
  // One session waiting for its first command, one in the middle of a login.
  halvern_test::TcpClient idle, mid_login;
  ASSERT_EQ(idle.read_line(), greeting);
  ASSERT_EQ(mid_login.read_line(), greeting);
  ASSERT_TRUE(mid_login.send("USER alice\r\n"));
  ASSERT_EQ(mid_login.read_line(), user_ok);
  ASSERT_EQ(module.state(0, 0) & hvmi_status_idle, 0u);

  EXPECT_EQ(module.shutdown(), 1);
  // Read at once, without waiting: no session is left running, and the
  // port is closed.
  EXPECT_EQ(module.state(0, 0) & hvmi_status_idle, hvmi_status_idle);
  EXPECT_FALSE(halvern_test::port_accepts(106));
  // Each session closed its own connection.
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(mid_login.closed_by_peer());
}

// The status word is the specified one whatever the listener does: only
// "hvmi_listening" tells a service that listens from one that does not.
TEST_F(ModuleService, TheStatusWordHoldsNoListeningBitAndTheExportSaysWhetherItListens) {
  char result[12];
  module.init("HALVERNW", &table, result);
  std::memset(&table, 0, sizeof table);
  // Initialised, not started: enabled, idle, not listening.
  EXPECT_EQ(module.state(0, 0), 0x10081u);
  EXPECT_EQ(listening_becomes(module, 0), 0);
  // Started with port 106 held by another socket: the bind fails.
  const int holder = halvern_test::listen_on_port(106);
  ASSERT_GE(holder, 0);
  module.startup();
  started = true;
  for (int i = 0; i < 500 && events_containing("Not listening on port 106") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(events_containing("Not listening on port 106: bind failed"), 1u);
  EXPECT_EQ(module.state(0, 0), 0x10081u);
  EXPECT_EQ(listening_becomes(module, 0), 0);
  // The port freed and the service enabled again: it listens, and the word
  // is the same.
  close(holder);
  module.state(1, 0x01);
  EXPECT_EQ(listening_becomes(module, 1), 1);
  EXPECT_EQ(module.state(0, 0), 0x10081u);
  // Disabled: the listener lets the port go.
  module.state(1, 0x02);
  EXPECT_EQ(listening_becomes(module, 0), 0);
  EXPECT_EQ(module.state(0, 0), 0x10042u);
}

TEST_F(ModuleService, RunningOutOfDescriptorsPausesTheListenerInsteadOfEndingIt) {
  // The crowd comes from one address: trust it, so that descriptors run out
  // before any session cap is reached.
  start("[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n");
  ASSERT_EQ(listening_becomes(module, 1), 1);
  ASSERT_EQ(state_becomes(module, [](uint32_t w) { return w == 0x10081; }), 0x10081u);
  // Clients and sessions share this process's descriptors: with a low limit
  // accept fails with "too many open files" again and again.
  // A few served sessions first, so that the service is certainly busy.
  std::vector<std::unique_ptr<halvern_test::TcpClient>> crowd;
  for (int i = 0; i < 5; ++i) {
    crowd.push_back(std::make_unique<halvern_test::TcpClient>());
    ASSERT_EQ(crowd.back()->read_line(), greeting);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}) + 40;
  // One last client's socket made before the limit: once the crowd has
  // used up every descriptor, it connects without needing one, so its
  // connection always waits with none left to accept it. (A descriptor
  // given back for it instead could be taken first by the listener,
  // accepting a connection that was still waiting.)
  const int last_client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(last_client, 0);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int i = 0; i < 200; ++i) {
    auto client = std::make_unique<halvern_test::TcpClient>(106, 0);
    if (!client->connected()) break;
    crowd.push_back(std::move(client));
  }
  ASSERT_GT(crowd.size(), 20u);
  sockaddr_in service{};
  service.sin_family = AF_INET;
  service.sin_port = htons(106);
  service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(last_client, reinterpret_cast<sockaddr *>(&service), sizeof service), 0);
  // Still listening, and busy, while the failures go on.
  for (int i = 0; i < 5; ++i) {
    uint32_t word = module.state(0, 0);
    EXPECT_EQ(word, 0x81u) << std::hex << word;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const char *accept_failed = "Accept failed, error 10024 (too many open files); pausing, still listening";
  for (int i = 0; i < 50 && events_containing(accept_failed) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events_containing(accept_failed), 1u);
  close(last_client);
  crowd.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Once the descriptors are back, a new client is served again.
  halvern_test::TcpClient client(106, 5000);
  EXPECT_EQ(client.read_line(10000), greeting);
  EXPECT_EQ(events_containing("Not listening"), 0u);
}


// The guessing limit, seen from clients on many loopback addresses and
// from the host's side (its check calls).
using clock = std::chrono::steady_clock;

struct answer {
  std::string reply;  // the line after PASS
  double seconds;     // from PASS to that line
};

class ModuleThrottle : public ModuleService {
 protected:

  // One login on a connection of its own from source; the wait for the
  // reply ends at wait_ms.
  static answer try_login(const std::string &source, const std::string &user, const std::string &password,
                          int wait_ms = 35000) {
    halvern_test::TcpClient client(106, 5000, source);
    if (client.read_line() != greeting || !client.send("USER " + user + "\r\n") || client.read_line() != user_ok)
      return {"no session", 0};
    auto sent = clock::now();
    client.send("PASS " + password + "\r\n");
    std::string reply = client.read_line(wait_ms);
    return {reply, std::chrono::duration<double>(clock::now() - sent).count()};
  }

  // count guesses at once for user from sources 127.0.B.1 on (one address
  // each, or all from base when same_address), each PASS sent together
  // (at *sent_at, when given).
  static std::vector<answer> guess_at_once(int count, const std::string &user, int b, bool same_address = false,
                                           int wait_ms = 35000, clock::time_point *sent_at = nullptr) {
    std::vector<std::unique_ptr<halvern_test::TcpClient>> clients;
    for (int i = 0; i < count; ++i) {
      std::string source = "127.0." + std::to_string(b) + "." + std::to_string(same_address ? 1 : i + 1);
      clients.push_back(std::make_unique<halvern_test::TcpClient>(106, 5000, source));
      EXPECT_EQ(clients.back()->read_line(), greeting);
      clients.back()->send("USER " + user + "\r\n");
      EXPECT_EQ(clients.back()->read_line(), user_ok);
    }
    auto sent = clock::now();
    if (sent_at) *sent_at = sent;
    for (int i = 0; i < count; ++i) clients[i]->send("PASS guess" + std::to_string(i) + "\r\n");
    std::vector<answer> answers(count);
    std::vector<std::thread> readers;
    for (int i = 0; i < count; ++i)
      readers.emplace_back([&, i] {
        answers[i].reply = clients[i]->read_line(wait_ms);
        answers[i].seconds = std::chrono::duration<double>(clock::now() - sent).count();
      });
    for (auto &r : readers) r.join();
    return answers;
  }

  template <typename T>
  T module_export(const char *name) {
    return reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(module.handle, name)));
  }
};

constexpr const char refused[] = "554 Incorrect username or password.\r\n";
constexpr const char unchecked[] = "554 Too many failures - terminating connection.\r\n";
constexpr const char over_cap[] = "554 Too many connections - try again later.\r\n";

size_t replies_of(const std::vector<answer> &answers, const std::string &reply) {
  return std::count_if(answers.begin(), answers.end(), [&](const answer &a) { return a.reply == reply; });
}

TEST_F(ModuleThrottle, ManySessionsFromManyAddressesGetNoMoreChecksThanTheScheduleWhileAKnownAddressGetsIn) {
  start("[HALVERNW]\nLOGIN_DELAY_MAX: 2\n");
  // The real user's address has logged in to alice before.
  ASSERT_EQ(try_login("127.0.2.1", "alice", "pw").reply, "200 OK, 'alice' logged in.\r\n");
#ifdef HALVERN_SANITIZE
  constexpr int attackers = 40;  // the sanitizer's threads cost far more
#else
  constexpr int attackers = 150;
#endif
  constexpr double attack_seconds = 8;
  const auto attack_start = clock::now();
  const auto attack_end = attack_start + std::chrono::milliseconds(static_cast<int>(attack_seconds * 1000));
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int a = 0; a < attackers; ++a)
    threads.emplace_back([&, a] {
      // Each attacker reconnects after every answer until the attack ends.
      for (int n = 0; clock::now() < attack_end && n < 100; ++n) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(attack_end - clock::now()).count());
        if (left <= 0) break;
        answer got = try_login("127.0.1." + std::to_string(a + 1), "alice", "guess" + std::to_string(n), left);
        if (!got.reply.empty()) ++answered;
      }
    });
  // Meanwhile the user logs in once a second, at once each time.
  int user_logins = 1;
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    answer got = try_login("127.0.2.1", "alice", "pw");
    EXPECT_EQ(got.reply, "200 OK, 'alice' logged in.\r\n") << i;
    EXPECT_LT(got.seconds, 1.0) << i;
    ++user_logins;
  }
  for (auto &t : threads) t.join();
  // Checks within the attack: 3 free, then one every 2 s (and one more
  // for a slot that falls on the end).
  auto checks = fake_host::checks_of("alice");
  const size_t in_attack = std::count_if(checks.begin(), checks.end(), [&](clock::time_point t) {
    return t >= attack_start && t <= attack_end;
  });
  EXPECT_LE(in_attack, static_cast<size_t>(user_logins - 1 + 3 + attack_seconds / 2 + 1));
  EXPECT_GT(answered.load(), attackers);  // the attackers were answered, not left hanging
}

TEST_F(ModuleThrottle, SimultaneousPassLinesAreScheduledNotLetThrough) {
  start("[HALVERNW]\nLOGIN_DELAY_MAX: 2\n");
  constexpr int burst = 40;
  clock::time_point sent;
  auto answers = guess_at_once(burst, "alice", 1, false, 7000, &sent);
  // Three free checks at once (before the first slot, 2 s on), then one
  // every 2 s; slots beyond the 30 s horizon are refused at once without a
  // check. The slots are 2 s apart, counted from the PASS lines' arrival;
  // a check may run later than its slot on a busy machine, so the gap
  // between two checks may be shorter, but the n-th scheduled check never
  // comes before its slot: more checks than that would be let through.
  auto checks = fake_host::checks_of("alice");
  ASSERT_GE(checks.size(), 5u);
  EXPECT_LT(checks[2] - sent, std::chrono::milliseconds(2000));
  for (size_t i = 3; i < checks.size(); ++i)
    EXPECT_GE(checks[i] - sent, std::chrono::milliseconds(2000) * static_cast<int>(i - 2)) << i;
  EXPECT_LE(checks.size(), 3u + 3u);
  const size_t turned = replies_of(answers, unchecked);
  EXPECT_GE(turned, static_cast<size_t>(burst - 3 - 15 - 1));
  EXPECT_LE(turned, static_cast<size_t>(burst - 3 - 14));
  for (const answer &a : answers)
    if (a.reply == unchecked) {
      EXPECT_LT(a.seconds, 3.0);
    }
  // Every refusal text answers a check, and every check made early enough
  // to be answered within the reading time (7 s from the PASS lines, a
  // refusal coming a second after its check) was answered with it.
  const size_t early_checks = std::count_if(checks.begin(), checks.end(), [&](clock::time_point t) {
    return t - sent < std::chrono::milliseconds(4500);
  });
  EXPECT_LE(replies_of(answers, refused), checks.size());
  EXPECT_GE(replies_of(answers, refused), early_checks);
  EXPECT_EQ(events_containing("refused unchecked: the guessing limit of the account is reached"), 1u);
}

TEST_F(ModuleThrottle, AnAddressPastItsFreeRefusalsIsCappedAtAccept) {
  start("[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.3.3\n");
  // 127.0.3.1 guesses at one account, trusted 127.0.3.3 at another, and
  // 127.0.3.2 has not guessed at all.
  for (const char *who : {"127.0.3.1", "127.0.3.3"}) {
    SCOPED_TRACE(who);
    std::vector<std::thread> guesses;
    std::string user = std::string("victim-") + who;
    for (int i = 0; i < 3; ++i)
      guesses.emplace_back([&, i] { EXPECT_EQ(try_login(who, user, "guess" + std::to_string(i)).reply, refused); });
    for (auto &g : guesses) g.join();
  }
  struct row {
    const char *source;
    int served;  // of four sessions held at once
  } const rows[] = {{"127.0.3.1", 2}, {"127.0.3.2", 4}, {"127.0.3.3", 4}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.source);
    std::vector<std::unique_ptr<halvern_test::TcpClient>> held;
    int served = 0;
    for (int i = 0; i < 4; ++i) {
      held.push_back(std::make_unique<halvern_test::TcpClient>(106, 5000, r.source));
      std::string line = held.back()->read_line();
      if (line == greeting)
        ++served;
      else
        EXPECT_EQ(line, over_cap);
    }
    EXPECT_EQ(served, r.served);
  }
}

TEST_F(ModuleThrottle, AnOutageIsNotCountedNotPausedAndGivesTheRefusalText) {
  fake_host::host().report_outage = module_export<void (*)()>("poppass_report_outage");
  fake_host::host().client_address = module_export<uint32_t (*)()>("poppass_client_address");
  ASSERT_NE(fake_host::host().report_outage, nullptr);
  ASSERT_NE(fake_host::host().client_address, nullptr);
  fake_host::host().outage_users = {"alice"};
  start("");
  // Six PASS lines on two connections while the accounts cannot be asked.
  for (int c = 0; c < 2; ++c) {
    halvern_test::TcpClient client(106, 5000, "127.0.4.1");
    ASSERT_EQ(client.read_line(), greeting);
    for (int i = 0; i < 3; ++i) {
      client.send("USER alice\r\n");
      EXPECT_EQ(client.read_line(), user_ok);
      auto sent = clock::now();
      client.send("PASS pw\r\n");
      EXPECT_EQ(client.read_line(), refused);
      EXPECT_LT(clock::now() - sent, std::chrono::milliseconds(500));
    }
  }
  EXPECT_EQ(events_containing("HalvernW: User alice, the accounts could not be asked; login refused"), 6u);
  EXPECT_EQ(events_containing("password failure"), 0u);
  // Not counted: once the accounts answer, the login is not delayed.
  fake_host::host().outage_users.clear();
  answer got = try_login("127.0.4.1", "alice", "pw");
  EXPECT_EQ(got.reply, "200 OK, 'alice' logged in.\r\n");
  EXPECT_LT(got.seconds, 1.0);
  // The host could tell which client each check was for.
  in_addr expected{};
  ASSERT_EQ(inet_pton(AF_INET, "127.0.4.1", &expected), 1);
  std::lock_guard<std::mutex> guard(fake_host::host().lock);
  ASSERT_EQ(fake_host::host().check_addresses.size(), 7u);
  for (uint32_t address : fake_host::host().check_addresses) EXPECT_EQ(address, expected.s_addr);
}

// A store of the test's own: answers what the test sets, or fails.
struct test_store {
  std::atomic<bool> failing{true};
  std::atomic<int32_t> wait_ms{0};
  std::atomic<int> takes{0}, backs{0};
};
test_store the_store;

int32_t store_take(void *, const char *, const login_throttle_rules *, int32_t *wait_ms, int32_t *refusals) {
  if (the_store.failing) return 0;
  ++the_store.takes;
  *wait_ms = the_store.wait_ms;
  *refusals = 1;
  return 1;
}
int32_t store_back(void *, const char *) { return the_store.failing ? 0 : (++the_store.backs, 1); }
int32_t store_known(void *, const char *, int32_t) { return the_store.failing ? -1 : 0; }
int32_t store_note(void *, const char *) { return the_store.failing ? 0 : 1; }

TEST_F(ModuleThrottle, TheStoreDecidesWhileItAnswersAndTheLocalTablesWhenItFails) {
  auto use = module_export<login_throttle_use_store_fn>("login_throttle_use_store");
  ASSERT_NE(use, nullptr);
  const login_throttle_store store{nullptr, store_take, store_back, store_known, store_note};
  use(&store);
  start("[HALVERNW]\nLOGIN_DELAY_MAX: 2\n");
  const char *unavailable = "HalvernW: The shared guessing limits are unavailable (their store did not answer); "
                            "using this host's own";
  const char *back = "HalvernW: The shared guessing limits are available again; using them";
  // Failing: the host's own tables schedule the burst, reported once.
  auto answers = guess_at_once(5, "alice", 5, false, 7000);
  EXPECT_EQ(replies_of(answers, refused), 5u);
  std::sort(answers.begin(), answers.end(), [](const answer &a, const answer &b) { return a.seconds < b.seconds; });
  EXPECT_LT(answers[2].seconds, 1.9);
  EXPECT_GE(answers[3].seconds, 2.9);
  EXPECT_EQ(events_containing(unavailable), 1u);
  EXPECT_EQ(events_containing(back), 0u);
  // Answering again (it is tried again 5 s after a failure): its slots rule.
  the_store.failing = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(5200));
  the_store.wait_ms = 1500;
  answer got = try_login("127.0.5.100", "bob", "x");
  EXPECT_EQ(got.reply, refused);
  EXPECT_GE(got.seconds, 2.4);  // the store's 1.5 s, then the refusal's second
  EXPECT_EQ(events_containing(back), 1u);
  EXPECT_EQ(the_store.takes.load(), 2);  // the address and the account
  the_store.wait_ms = -1;
  EXPECT_EQ(try_login("127.0.5.101", "bob", "x").reply, unchecked);
  // A right password takes its provisional refusals back in the store.
  the_store.wait_ms = 0;
  const int backs = the_store.backs;
  EXPECT_EQ(try_login("127.0.5.102", "alice", "pw").reply, "200 OK, 'alice' logged in.\r\n");
  EXPECT_EQ(the_store.backs - backs, 2);
  EXPECT_EQ(events_containing(unavailable), 1u);
}

}  // namespace
