// The status line a service manager shows (STATUS=) follows the service:
// serving, disabled by the operator, not listening and why, accounts that
// do not answer, and back. A notify socket of the test's own stands in for
// the service manager; a real PostgreSQL server of the test's own stops
// answering for the outage, during which ctl status and signals are still
// served at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "host_accounts/pg_server.h"
#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/notify_socket.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::NotifySocket;
using halvern_test::run_host_command;
using halvern_test::TempDir;

std::string ctl(const std::string &base, const std::string &request) {
  std::string output;
  run_host_command({"ctl", "--base-dir", base, request}, "", &output);
  return output;
}

// Waits (bounded) until nothing accepts connections on port.
bool port_closes(int port) {
  for (int i = 0; i < 200; ++i) {
    if (!halvern_test::port_accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

using clock_type = std::chrono::steady_clock;

constexpr char serving[] = "STATUS=Serving PopPass on port 106";
constexpr char disabled[] = "STATUS=Disabled by the operator (ctl enable to resume)";

TEST(HostStatus, FollowsTheOperatorAndAPortTakenWhileDisabled) {
  TempDir base;
  NotifySocket notify(base.file("notify"));
  ASSERT_TRUE(notify.bound());
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_EQ(notify.next(10000), std::string("READY=1\n") + serving);

  // Each request changes the line at once, and only a change is sent.
  ctl(base.path(), "disable");
  EXPECT_EQ(notify.next(5000), disabled);
  ctl(base.path(), "disable");
  ctl(base.path(), "enable");
  EXPECT_EQ(notify.next_containing("STATUS=Serving", 5000), serving);

  // Another program takes the port while the service is disabled: enable
  // then says why the service does not listen, until the port is free.
  ctl(base.path(), "disable");
  EXPECT_EQ(notify.next(5000), disabled);
  ASSERT_TRUE(port_closes(106));
  const int holder = halvern_test::listen_on_port(106);
  ASSERT_GE(holder, 0);
  ctl(base.path(), "enable");
  EXPECT_EQ(notify.next_containing("STATUS=Not listening", 10000),
            "STATUS=Not listening on port 106: bind failed, error 10048 (address is already in use)")
      << host.stderr_text();
  close(holder);
  ctl(base.path(), "enable");
  EXPECT_EQ(notify.next_containing("STATUS=Serving", 10000), serving);

  // A client's name in an event never passes for the listener's report:
  // the next line is the one the operator's request makes.
  {
    halvern_test::TcpClient client;
    EXPECT_EQ(client.read_line().rfind("200 ", 0), 0u);
    client.send("USER HalvernW: Not listening on port 106: forged; x\r\nPASS x\r\nQUIT\r\n");
    client.read_all();
  }
  ctl(base.path(), "disable");
  EXPECT_EQ(notify.next(5000), disabled);
}

TEST(HostStatus, NamesTheTlsPortBesidePort106) {
  TempDir base;
  NotifySocket notify(base.file("notify"));
  ASSERT_TRUE(notify.bound());
  HostProcess host(base.path(), {"--tls-port", "1106"}, 30000);
  ASSERT_TRUE(host.started()) << host.stderr_text();
  const std::string both = "STATUS=Serving PopPass on port 106 and TLS port 1106";
  EXPECT_EQ(notify.next(10000), "READY=1\n" + both);

  // The TLS port taken while the service is disabled: port 106 serves, and
  // the line says why the TLS port does not, until a restart opens it.
  ctl(base.path(), "disable");
  ASSERT_TRUE(port_closes(1106));
  const int holder = halvern_test::listen_on_port(1106);
  ASSERT_GE(holder, 0);
  ctl(base.path(), "enable");
  EXPECT_EQ(notify.next_containing("STATUS=Serving", 10000),
            std::string(serving) +
                "; not listening on TLS port 1106: bind failed, error 10048 (address is already in use)");
  close(holder);
  ctl(base.path(), "disable");
  EXPECT_EQ(notify.next_containing("STATUS=", 5000), disabled);
  ctl(base.path(), "enable");
  EXPECT_EQ(notify.next_containing("STATUS=Serving", 10000), both);
}

TEST(HostStatus, SaysSinceWhenTheAccountsDoNotAnswerAndWhenTheyDoAgain) {
  halvern_test::PgServer server;
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  const std::string backend_name = "postgresql:" + server.conninfo();
  ASSERT_TRUE(halvern_test::write_file(base.file("HALVERN.INI"), "[HALVERNW]\n[HOST]\nACCOUNTS_TIMEOUT_MS: 1000\n"));
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base.path(), "--accounts", backend_name}), 0);
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "--accounts", backend_name, "dora"}, "doras-pw-1\n"), 0);
  NotifySocket notify(base.file("notify"));
  ASSERT_TRUE(notify.bound());
  HostProcess host(base.path(), {"--accounts", backend_name});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_EQ(notify.next(10000), std::string("READY=1\n") + serving);

  ASSERT_TRUE(server.freeze());
  EXPECT_EQ(halvern_test::pop_log_in("dora", "doras-pw-1").login_reply, "554 Incorrect username or password.\r\n");
  const std::string outage = notify.next_containing("STATUS=", 10000);
  EXPECT_TRUE(std::regex_match(outage, std::regex("STATUS=Accounts unreachable since [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << outage;
  server.thaw();
  EXPECT_EQ(halvern_test::pop_log_in("dora", "doras-pw-1").login_reply, "200 OK, 'dora' logged in.\r\n");
  EXPECT_EQ(notify.next_containing("STATUS=", 10000), serving);
}

// The back end's time-out: each probe of the stopped server waits this long.
constexpr int accounts_timeout_ms = 3000;

struct timed_answer {
  std::string text;
  clock_type::duration took;
};

timed_answer ctl_status(const TempDir &base) {
  timed_answer answer;
  const auto asked = clock_type::now();
  run_host_command({"ctl", "--base-dir", base.path(), "status"}, "", &answer.text);
  answer.took = clock_type::now() - asked;
  return answer;
}

timed_answer panel_on_signal(HostProcess &host) {
  timed_answer answer;
  const auto asked = clock_type::now();
  host.signal(SIGUSR1);
  answer.text = host.wait_stdout_line("Total conns:", 5000);
  answer.took = clock_type::now() - asked;
  return answer;
}

// Asks ctl status and the panel every 200 ms until the status holds want
// or the wait ends; every answer must come within a second. The last status.
std::string status_becomes(const TempDir &base, HostProcess &host, const std::string &want, int wait_ms) {
  const auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  std::string status;
  while (clock_type::now() < end) {
    const timed_answer s = ctl_status(base);
    EXPECT_LT(s.took, std::chrono::seconds(1)) << s.text;
    const timed_answer p = panel_on_signal(host);
    EXPECT_LT(p.took, std::chrono::seconds(1));
    EXPECT_FALSE(p.text.empty());
    status = s.text;
    if (status.find(want) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return status;
}

TEST(HostStatus, AStoppedDatabaseStallsNeitherCtlStatusNorSignals) {
  halvern_test::PgServer server;
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  const std::string backend_name = "postgresql:" + server.conninfo();
  ASSERT_TRUE(halvern_test::write_file(base.file("HALVERN.INI"), "[HALVERNW]\n[HOST]\nACCOUNTS_TIMEOUT_MS: " +
                                                                    std::to_string(accounts_timeout_ms) + "\n"));
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base.path(), "--accounts", backend_name}), 0);
  HostProcess host(base.path(), {"--accounts", backend_name});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_NE(ctl_status(base).text.find("accounts reachable"), std::string::npos);

  ASSERT_TRUE(server.freeze());
  // The watch's probe hangs on the stopped server for a whole time-out,
  // then says so; the operator is served throughout.
  const int noticed_within_ms = 2 * accounts_timeout_ms + 2000 + 3000;
  std::string status = status_becomes(base, host, "accounts unreachable", noticed_within_ms);
  EXPECT_NE(status.find("accounts unreachable"), std::string::npos) << status;
  // The watch that found it tells the operator, and later that it is over.
  EXPECT_TRUE(host.stderr_shows("the accounts' server stopped answering the status check: ")) << host.stderr_text();
  server.thaw();
  status = status_becomes(base, host, "accounts reachable", noticed_within_ms);
  EXPECT_NE(status.find("accounts reachable"), std::string::npos) << status;
  EXPECT_TRUE(host.stderr_shows("the accounts' server answers the status check again")) << host.stderr_text();

  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
