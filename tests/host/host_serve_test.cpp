// halvern-host as an operator runs it: serve, the panel on SIGUSR1, the
// control commands, the event log, a clean stop, and a main loop whose
// wait fails for a while.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/host_process.h"
#include "support/process_cpu.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::run_host_command;

std::string ctl(const std::string &base, const std::string &request, int *status = nullptr) {
  std::string output;
  int rc = run_host_command({"ctl", "--base-dir", base, request}, "", &output);
  if (status) *status = rc;
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// Polls status (bounded) until it answers want; the last answer.
std::string ctl_becomes(const std::string &base, const std::string &want) {
  std::string status;
  for (int i = 0; i < 250 && (status = ctl(base, "status")) != want; ++i) usleep(20 * 1000);
  return status;
}

TEST(HostServe, ComesUpAnswersTheOperatorAndStopsCleanly) {
  halvern_test::TempDir base;
  ASSERT_TRUE(halvern_test::write_file(base.file("HALVERN.INI"), "[HALVERNW]\nPOPALIAS_FILE: C:\\nowhere\\map\n"));
  HostProcess host(base.path(), {"--host-name", "mx.test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_NE(host.started_line().find("module \"HalvernW\" is running"), std::string::npos) << host.started_line();

  host.signal(SIGUSR1);
  EXPECT_EQ(host.wait_stdout_line("Total conns:"), "Total conns: 0 | Total errors 0 | Last user: - | From: -");

  // The listener may take a moment to open the port after "running".
  EXPECT_EQ(ctl_becomes(base.path(), "0x10081 enabled idle"), "0x10081 enabled idle");
  struct {
    const char *request;
    const char *answer;
  } const requests[] = {
      {"status", "0x10081 enabled idle"},
      {"disable", "0x10042 disabled idle"},
      {"status", "0x10042 disabled idle"},
      {"enable", "0x10081 enabled idle"},
  };
  for (const auto &r : requests) EXPECT_EQ(ctl(base.path(), r.request), r.answer) << r.request;
  // The panel drawn as text, for a person at the terminal.
  std::string picture = ctl(base.path(), "panel");
  EXPECT_NE(picture.find("Total conns:"), std::string::npos) << picture;
  EXPECT_NE(picture.find("Last user:"), std::string::npos) << picture;
  EXPECT_GT(std::count(picture.begin(), picture.end(), '\n'), 1) << picture;

  int status = 0;
  EXPECT_NE(ctl(base.path(), "reboot", &status).find("unknown request"), std::string::npos);
  EXPECT_EQ(status, 2);

  // Only the host's own user may use the control socket.
  struct stat st {};
  ASSERT_EQ(stat(base.file("halvern-host.ctl").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The greeting carries the host name given on the command line.
  halvern_test::TcpClient client;
  EXPECT_EQ(client.read_line(), "200 mx.test HalvernW PopPass server ready.\r\n");
  client.close();

  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostServe, StopsCleanlyWhileSessionsAreRunning) {
  // The module stops no thread: sessions still inside the sockets library
  // when it is released must not bring the host down on its way out.
  for (int round = 0; round < 5; ++round) {
    halvern_test::TempDir base;
    HostProcess host(base.path());
    ASSERT_TRUE(host.started());
    std::vector<std::unique_ptr<halvern_test::TcpClient>> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(std::make_unique<halvern_test::TcpClient>());
      EXPECT_FALSE(clients.back()->read_line().empty());
    }
    for (auto &client : clients) client->send("HELP\r\nQUIT\r\n");
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait_exit(), 0) << "round " << round << ": " << host.stderr_text();
  }
}

TEST(HostServe, SigintStopsItToo) {
  halvern_test::TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  host.signal(SIGINT);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostServe, ControlCommandWithoutARunningHost) {
  halvern_test::TempDir base;
  int status = 0;
  ctl(base.path(), "status", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run_host_command({"ctl", "status"}), 2);
  EXPECT_EQ(run_host_command({"frobnicate"}), 2);
}

// A module that cannot be loaded is named by the path an operator knows,
// and the start fails.
TEST(HostServe, AModuleThatCannotBeLoadedIsNamedByItsLinuxPath) {
  const halvern_test::HostForAnyUser copy;
  const std::string dir = copy.program().substr(0, copy.program().rfind('/'));
  ASSERT_EQ(unlink((dir + "/HALVERNW.DLL").c_str()), 0);
  halvern_test::TempDir base;
  FILE *run = popen((copy.program() + " serve --base-dir " + base.path() + " 2>&1").c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, run)) > 0;) output.append(buffer, n);
  const int status = pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << output;
  EXPECT_NE(output.find("cannot load " + dir + "/HALVERNW.DLL (error 126)"), std::string::npos) << output;
}

TEST(HostServe, KeysetPasswordComesFromAFile) {
  halvern_test::TempDir base;
  {
    HostProcess missing(base.path(), {"--keyset-password-file", base.file("nowhere")}, 3000);
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.wait_exit(), 1);
    EXPECT_NE(missing.stderr_text().find("cannot use the keyset password"), std::string::npos);
  }
  ASSERT_TRUE(halvern_test::write_file(base.file("keyset.pw"), "correct horse\n"));
  HostProcess host(base.path(), {"--keyset-password-file", base.file("keyset.pw")});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_EQ(host.stderr_text().find("correct horse"), std::string::npos);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostServe, TheKeysetPasswordFileIsReadWithoutStdio) {
  // A stdio buffer holding the password would be freed unwiped.
  halvern_test::TempDir base;
  std::string file = base.file("keyset.pw");
  ASSERT_TRUE(halvern_test::write_file(file, "stdio never sees this\r\nsecond line\n"));
  const char *sanitizer = getenv("ASAN_OPTIONS");
  std::string saved_sanitizer = sanitizer ? sanitizer : "";
  // The refusal library comes first; a sanitizer runtime must not mind.
  setenv("ASAN_OPTIONS", (saved_sanitizer + (saved_sanitizer.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(),
         1);
  setenv("LD_PRELOAD", HOST_STDIO_REFUSAL, 1);
  setenv("HALVERN_TEST_NO_STDIO", file.c_str(), 1);
  HostProcess host(base.path(), {"--keyset-password-file", file});
  unsetenv("LD_PRELOAD");
  unsetenv("HALVERN_TEST_NO_STDIO");
  if (sanitizer)
    setenv("ASAN_OPTIONS", saved_sanitizer.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_EQ(host.stderr_text().find("cannot use the keyset password"), std::string::npos);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostServe, EventLogKeepsOneEventOnOneLine) {
  halvern_test::TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  halvern_test::TcpClient client;
  ASSERT_FALSE(client.read_line().empty());
  client.send(std::string("USER evil\x01\x1b[2Jname\r\nPASS x\r\nQUIT\r\n"));
  EXPECT_EQ(client.read_line(), "300 Send current password using PASS command:\r\n");
  EXPECT_EQ(client.read_line(), "554 Incorrect username or password.\r\n");
  EXPECT_EQ(client.read_line(), "200 Au revoir.\r\n");
  std::string log = halvern_test::read_file(base.file("events.log"));
  EXPECT_NE(log.find(" 6000 10 HalvernW: User evil\\x01\\x1B[2Jname, password failure\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 6000 20 refused login for 'evil\\x01\\x1B[2Jname' from 127.0.0.1: unknown name\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);  // the module's event and the host's
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostServe, APortThatCannotBeBoundIsReportedAndEnableTriesAgain) {
  halvern_test::TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  // Something else takes port 106 while the service is disabled (a port
  // taken at the start ends the start instead).
  EXPECT_EQ(ctl_becomes(base.path(), "0x10081 enabled idle"), "0x10081 enabled idle");
  ctl(base.path(), "disable");
  for (int i = 0; i < 250 && halvern_test::port_accepts(106); ++i) usleep(20 * 1000);
  int holder = halvern_test::listen_on_port(106);
  ASSERT_GE(holder, 0);
  ctl(base.path(), "enable");
  // The status says truthfully that the enabled service does not listen,
  // while the module's word stays the specified 0x10081, and the event log
  // says why. It says "not listening" at once, before the listener has
  // even tried: wait for its report.
  const std::string refused = "HalvernW: Not listening on port 106: bind failed, error 10048";
  auto refusals = [&] {
    std::string text = halvern_test::read_file(base.file("events.log"));
    size_t n = 0;
    for (size_t at = text.find(refused); at != std::string::npos; at = text.find(refused, at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 500 && refusals() < 1; ++i) usleep(20 * 1000);
  EXPECT_EQ(refusals(), 1u);
  EXPECT_EQ(ctl(base.path(), "status"), "0x10081 enabled not listening idle");
  // Enabling again while the port is still held tries and fails again. The
  // attempt runs on the module's own thread: wait until it has failed, so
  // that it cannot meet the port freed below.
  EXPECT_EQ(ctl(base.path(), "enable"), "0x10081 enabled not listening idle");
  for (int i = 0; i < 500 && refusals() < 2; ++i) usleep(20 * 1000);
  EXPECT_EQ(refusals(), 2u);
  close(holder);
  EXPECT_FALSE(halvern_test::port_accepts(106));
  // Once the port is free, enable brings the service back.
  EXPECT_EQ(ctl(base.path(), "enable"), "0x10081 enabled not listening idle");
  EXPECT_EQ(ctl_becomes(base.path(), "0x10081 enabled idle"), "0x10081 enabled idle");
  halvern_test::TcpClient client;
  EXPECT_EQ(client.read_line().rfind("200 ", 0), 0u);
  client.close();
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Descriptors taken away from a serving host (its soft limit lowered under
// it): with a limit of 1, poll fails (EINVAL: fewer descriptors allowed
// than it waits on), so the main loop's wait fails for as long as the limit
// stays; with 3, the wait works but a queued ctl request cannot be
// accepted. Either is reported once, neither spins, and the host serves
// again once the limit is back.
TEST(HostServe, DescriptorsTakenAwayAreReportedOnceAndCostNoProcessorTime) {
  struct {
    const char *label;
    rlim_t limit;
    bool ctl_waiting;  // a ctl request is queued while the limit holds
    const char *report;
    const char *recovery;  // the line that says it is over, or null
  } const cases[] = {
      {"the main loop's poll fails", 1, false, "the main loop cannot wait for signals and requests",
       "the main loop waits again"},
      {"a ctl request cannot be accepted", 3, true, "cannot take a ctl request", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    halvern_test::TempDir base;
    HostProcess host(base.path());
    ASSERT_TRUE(host.started()) << host.stderr_text();
    EXPECT_EQ(ctl_becomes(base.path(), "0x10081 enabled idle"), "0x10081 enabled idle");
    rlimit saved{};
    ASSERT_EQ(prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
    const rlimit starved{c.limit, saved.rlim_max};
    const long cpu_before = halvern_test::process_cpu_ms(host.pid());
    ASSERT_EQ(prlimit(host.pid(), RLIMIT_NOFILE, &starved, nullptr), 0);
    // The ctl client waits 2 s for each part of its answer: it asks half
    // way through the 2 s, so the limit is back well before it gives up.
    std::string answer;
    std::thread asking;
    if (c.ctl_waiting)
      asking = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        answer = ctl(base.path(), "status");
      });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long cpu_used = halvern_test::process_cpu_ms(host.pid()) - cpu_before;
    ASSERT_EQ(prlimit(host.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
    if (asking.joinable()) asking.join();
    // A spinning loop burns the 2 s (a third of that on a machine loaded
    // many times over); a backed-off one a few clock ticks.
    EXPECT_LT(cpu_used, 150);
    if (c.ctl_waiting) {
      EXPECT_EQ(answer, "0x10081 enabled idle");
    }
    host.signal(SIGUSR1);
    EXPECT_FALSE(host.wait_stdout_line("Total conns:", 5000).empty());
    const std::string said = host.stderr_text();
    EXPECT_EQ(count_of(said, c.report), 1u) << said;
    if (c.recovery) {
      EXPECT_EQ(count_of(said, c.recovery), 1u) << said;
    }
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait_exit(), 0);
  }
}

}  // namespace
