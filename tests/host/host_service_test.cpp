// halvern-host under a service manager: readiness only once port 106
// listens, the stop notice, and SIGHUP reopening the event log for a
// rotation by rename.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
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

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::TempDir;

// A datagram socket standing in for the service manager's notify socket;
// the host started while it exists finds it through NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string &path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
  }
  bool bound() const { return bound_; }
  // The next message, or "" when none came within wait_ms.
  std::string next(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return "";
    char buffer[512];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// Waits (bounded) until the host's standard error shows text.
bool stderr_shows(HostProcess &host, const std::string &text, int wait_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (host.stderr_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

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
  EXPECT_TRUE(stderr_shows(host, "<6>halvern-host: listening on port 106\n")) << host.stderr_text();
  host.signal(SIGTERM);
  EXPECT_EQ(notify.next(10000), "STOPPING=1");
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostService, NeverSaysReadyWhileAnotherProcessHoldsThePort) {
  int holder = halvern_test::listen_on_port(106);
  ASSERT_GE(holder, 0);

  TempDir base;
  NotifySocket notify(base.file("notify"));
  ASSERT_TRUE(notify.bound());
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  // Port 106 listens, but not in the host: no readiness may be claimed.
  EXPECT_EQ(notify.next(3000), "");
  host.signal(SIGTERM);
  EXPECT_EQ(notify.next(10000), "STOPPING=1");
  EXPECT_EQ(host.wait_exit(), 0);
  close(holder);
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
  ASSERT_TRUE(stderr_shows(host, "<6>halvern-host: reopened events.log\n")) << host.stderr_text();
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
  ASSERT_TRUE(stderr_shows(host, "<3>halvern-host: cannot reopen ")) << host.stderr_text();
  halvern_test::TcpClient client;
  client.read_line();
  client.send("USER kept\r\nPASS x\r\nQUIT\r\n");
  client.read_all();
  EXPECT_NE(halvern_test::read_file(base.file("events.log.1")).find("User kept"), std::string::npos);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
