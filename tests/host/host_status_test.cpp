// The status line a service manager shows (STATUS=) follows the service:
// serving, disabled by the operator, not listening and why, accounts that
// do not answer, and back. A notify socket of the test's own stands in for
// the service manager; a real PostgreSQL server of the test's own stops
// answering for the outage.
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
