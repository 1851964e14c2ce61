// A client that sends nothing, or trickles a line a byte at a time, is
// disconnected after the connection's 30-second time-out, without a reply.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "poppass_fixture.h"

namespace poppass_test {
namespace {

TEST(ProtocolSlow, IdleClientIsDisconnectedAfterThirtySeconds) {
  halvern_test::TempDir base;
  halvern_test::HostProcess host(base.path(), {"--host-name", host_name});
  ASSERT_TRUE(host.started());
  halvern_test::TcpClient client;
  expect_line(client, greeting);
  // Nothing before the time-out, then a close without a reply, about 30 s
  // after the last data (loose bounds: the wait itself is the behaviour).
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.closed_by_peer(45000 * slow_factor));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 28.0);
  EXPECT_LE(waited, 40.0 * slow_factor);
  EXPECT_EQ(client.read_all(100), "");
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(ProtocolSlow, ClientTricklingALineIsDisconnectedWithinTheTimeOut) {
  halvern_test::TempDir base;
  halvern_test::HostProcess host(base.path(), {"--host-name", host_name});
  ASSERT_TRUE(host.started());
  halvern_test::TcpClient client;
  expect_line(client, greeting);
  // One byte every 20 seconds: each well within the 30-second time-out of a
  // wait, the line as a whole not.
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (char c : std::string("USER x")) {
    if (!client.send(std::string(1, c))) {
      closed = true;
      break;
    }
    if ((closed = client.closed_by_peer(20000))) break;
  }
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(closed);
  EXPECT_GE(waited, 28.0);
  EXPECT_LE(waited, 35.0 * slow_factor);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace poppass_test
