// A client that sends nothing, or trickles a line a byte at a time, is
// disconnected after the connection's 30-second time-out, without a reply.
#include <gtest/gtest.h>

#include <chrono>

#include "poppass_fixture.h"

namespace poppass_test {
namespace {

class ProtocolSlow : public PopPassService {
 protected:
  double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(ProtocolSlow, IdleClientIsDisconnectedAfterThirtySeconds) {
  start();
  auto client = connect();
  // Nothing before the time-out, then a close without a reply, about 30 s
  // after the last data (loose bounds: the wait itself is the behaviour).
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client->closed_by_peer(45000 * slow_factor));
  double waited = seconds_since(start);
  EXPECT_GE(waited, 28.0);
  EXPECT_LE(waited, 40.0 * slow_factor);
  EXPECT_EQ(client->read_all(100), "");
}

TEST_F(ProtocolSlow, ClientTricklingALineIsDisconnectedWithinTheTimeOut) {
  start();
  auto client = connect();
  // One byte every 20 seconds: each well within the 30-second time-out of a
  // wait, the line as a whole not.
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (char c : std::string("USER x")) {
    if (!client->send(std::string(1, c)) || client->closed_by_peer(20000)) {
      closed = true;
      break;
    }
  }
  double waited = seconds_since(start);
  EXPECT_TRUE(closed);
  EXPECT_GE(waited, 28.0);
  EXPECT_LE(waited, 35.0 * slow_factor);
  EXPECT_EQ(client->read_all(100), "");
}

}  // namespace
}  // namespace poppass_test
