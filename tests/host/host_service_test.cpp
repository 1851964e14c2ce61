// halvern-host under a service manager: readiness only once port 106
// listens, the stop notice, and SIGHUP reopening the event log for a
// rotation by rename.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"
#include "support/notify_socket.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::NotifySocket;
using halvern_test::TempDir;

TEST(HostService, SaysReadyOncePort106ListensAndStoppingOnTheWayOut) {
  TempDir base;
  NotifySocket notify(base.file("notify"));
  ASSERT_TRUE(notify.bound());
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  std::string ready = notify.next(20000);
  EXPECT_EQ(ready.rfind("READY=1\n", 0), 0u) << ready;
  // Ready means a client is served now.
  halvern_test::TcpClient client(106, 0);
  EXPECT_EQ(client.read_line().rfind("200 ", 0), 0u);
  client.close();
  EXPECT_TRUE(host.stderr_shows("halvern-host: listening on port 106\n")) << host.stderr_text();
  host.signal(SIGTERM);
  EXPECT_EQ(notify.next(10000), "STOPPING=1");
  EXPECT_EQ(host.wait_exit(), 0);
}

// A port that another program holds ends the start at once, with a
// message that names the port and no readiness claimed: bound by the host
// itself (as root, for --user) or left to the module's listener.
TEST(HostService, EndsTheStartAtOnceWhenAnotherProgramHoldsAPort) {
  struct {
    const char *label;
    int held;
    std::vector<std::string> extra;
    bool as_service_user;
    const char *message;
  } const cases[] = {
      {"plain port", 106, {}, false, "port 106 is in use by another program"},
      {"TLS port", 1106, {"--tls-port", "1106"}, false, "TLS port 1106 is in use by another program"},
      {"plain port bound as root", 106, {"--user", "nobody"}, true, "port 106 is in use by another program"},
      {"TLS port bound as root", 706, {"--user", "nobody", "--tls-port", "706"}, true,
       "port 706 is in use by another program"},
  };
  const passwd *nobody = getpwnam("nobody");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.as_service_user && (geteuid() != 0 || !nobody)) continue;  // binding as root needs root
    const int holder = halvern_test::listen_on_port(c.held);
    ASSERT_GE(holder, 0);
    TempDir base;
    if (c.as_service_user) {
      ASSERT_EQ(chown(base.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    NotifySocket notify(base.file("notify"));
    ASSERT_TRUE(notify.bound());
    const auto start = std::chrono::steady_clock::now();
    HostProcess host(base.path(), c.extra);
    EXPECT_FALSE(host.started());
    EXPECT_EQ(host.wait_exit(10000), 1) << host.stderr_text();
    // A service manager waiting for readiness learns of the failure within
    // a couple of seconds, long before its own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(host.stderr_text().find(c.message), std::string::npos) << host.stderr_text();
    std::string said;
    for (std::string m; !(m = notify.next(200)).empty();) said += m + "\n";
    EXPECT_EQ(said.find("READY=1"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("STATUS=Failed: ") + c.message), std::string::npos) << said;
    close(holder);
  }
}

// A service manager's stop signals the host and then every other process
// of the service: the end of the host's helpers is part of that stop, not
// news worth a warning.
TEST(HostService, AStopOfTheWholeServiceWarnsOfNothing) {
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  std::vector<int> helpers;
  for (const char *name : {"halvern-hash", "halvern-spawner"})
    for (int pid : halvern_test::children_named(host.pid(), name)) helpers.push_back(pid);
  ASSERT_EQ(helpers.size(), 2u);
  host.signal(SIGTERM);
  for (int pid : helpers) kill(pid, SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
  const std::string errors = host.stderr_text();
  EXPECT_EQ(errors.find("hashing process"), std::string::npos) << errors;
}

TEST(HostService, SighupReopensTheEventLogAfterARename) {
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  auto failed_login = [](const std::string &name) {
    halvern_test::TcpClient client;
    client.read_line();
    client.send("USER " + name + "\r\nPASS x\r\nQUIT\r\n");
    client.read_all();
  };
  failed_login("before");
  ASSERT_NE(halvern_test::read_file(base.file("events.log")).find("User before"), std::string::npos);
  ASSERT_EQ(rename(base.file("events.log").c_str(), base.file("events.log.1").c_str()), 0);
  // Until the signal, the host writes on to the renamed file.
  failed_login("between");
  host.signal(SIGHUP);
  ASSERT_TRUE(host.stderr_shows("halvern-host: reopened events.log\n")) << host.stderr_text();
  failed_login("after");

  std::string old_log = halvern_test::read_file(base.file("events.log.1"));
  std::string new_log = halvern_test::read_file(base.file("events.log"));
  EXPECT_NE(old_log.find("User between"), std::string::npos) << old_log;
  EXPECT_EQ(old_log.find("User after"), std::string::npos) << old_log;
  EXPECT_NE(new_log.find("User after, password failure\n"), std::string::npos) << new_log;
  EXPECT_EQ(new_log.find("User before"), std::string::npos) << new_log;
  // The host goes on serving and stops cleanly.
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostService, AReopenThatFailsKeepsTheOldFile) {
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  // A directory where the file should be: the new open fails.
  ASSERT_EQ(rename(base.file("events.log").c_str(), base.file("events.log.1").c_str()), 0);
  ASSERT_EQ(mkdir(base.file("events.log").c_str(), 0700), 0);
  host.signal(SIGHUP);
  ASSERT_TRUE(host.stderr_shows("halvern-host: cannot reopen ")) << host.stderr_text();
  halvern_test::TcpClient client;
  client.read_line();
  client.send("USER kept\r\nPASS x\r\nQUIT\r\n");
  client.read_all();
  EXPECT_NE(halvern_test::read_file(base.file("events.log.1")).find("User kept"), std::string::npos);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
