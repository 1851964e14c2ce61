// A client that sends nothing is disconnected after the connection's
// 30-second time-out, without a reply.
#include <gtest/gtest.h>
#include <signal.h>

#include "poppass_fixture.h"

namespace poppass_test {
namespace {

TEST(ProtocolSlow, IdleClientIsDisconnectedAfterThirtySeconds) {
  halvern_test::TempDir base;
  halvern_test::HostProcess host(base.path(), {"--host-name", host_name});
  ASSERT_TRUE(host.started());
  halvern_test::TcpClient client;
  expect_line(client, greeting);
  // Nothing before the time-out, then a close without a reply.
  EXPECT_EQ(client.read_line(25000), "");
  EXPECT_TRUE(client.closed_by_peer(15000 * slow_factor));
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace poppass_test
