// A real loopback listener and client: accept, transfer, orderly close, reset.
#include <cstring>
#include <string>

#include "wsock32/wsock_api.h"

namespace {

class LoopbackTest : public StartedTest {
 protected:
  void SetUp() override {
    StartedTest::SetUp();
    listener.reset(loopback_listener(&port));
    ASSERT_NE(listener, INVALID_SOCKET);
    client.reset(loopback_client(port));
    ASSERT_NE(client, INVALID_SOCKET);
    int length = sizeof peer;
    server.reset(ws.accept(listener, reinterpret_cast<winsock_sockaddr *>(&peer), &length));
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(length, 16);
  }
  void TearDown() override {
    server.reset();
    client.reset();
    listener.reset();
    StartedTest::TearDown();
  }

  // Reads until count bytes came or the peer closed; what came.
  std::string receive(SOCKET s, size_t count) {
    std::string text;
    char buffer[256];
    while (text.size() < count) {
      const int n = ws.recv(s, buffer, static_cast<int>(std::min(sizeof buffer, count - text.size())), 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  void set_linger(SOCKET s, u_short on, u_short seconds) {
    const winsock_linger value{on, seconds};
    ASSERT_EQ(ws.setsockopt(s, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<const char *>(&value), sizeof value), 0);
  }

  u_short port = 0;
  winsock_sockaddr_in peer{};
  socket_guard listener, client, server;
};

TEST_F(LoopbackTest, AcceptReportsTheClientAndBothSidesAgreeOnTheAddresses) {
  winsock_sockaddr_in client_local{}, server_peer{}, client_peer{};
  int n1 = sizeof client_local, n2 = sizeof server_peer, n3 = sizeof client_peer;
  ASSERT_EQ(ws.getsockname(client, reinterpret_cast<winsock_sockaddr *>(&client_local), &n1), 0);
  ASSERT_EQ(ws.getpeername(server, reinterpret_cast<winsock_sockaddr *>(&server_peer), &n2), 0);
  ASSERT_EQ(ws.getpeername(client, reinterpret_cast<winsock_sockaddr *>(&client_peer), &n3), 0);
  EXPECT_EQ(peer.sin_family, WS_AF_INET);
  EXPECT_STREQ(ws.inet_ntoa(peer.sin_addr), "127.0.0.1");
  EXPECT_EQ(peer.sin_port, client_local.sin_port);
  EXPECT_EQ(std::memcmp(&peer, &server_peer, 8), 0);
  EXPECT_EQ(n2, 16);
  EXPECT_EQ(ws.ntohs(client_peer.sin_port), port);
}

TEST_F(LoopbackTest, DataCrossesBothWaysAndPeekLeavesItWaiting) {
  ASSERT_EQ(ws.send(client, "USER bob\r\n", 10, 0), 10);
  char peeked[4];
  ASSERT_EQ(ws.recv(server, peeked, sizeof peeked, WS_MSG_PEEK), 4);
  EXPECT_EQ(std::string(peeked, 4), "USER");
  EXPECT_EQ(receive(server, 10), "USER bob\r\n");
  const std::string reply = "300 Send current password using PASS command:\r\n";
  ASSERT_EQ(ws.send(server, reply.data(), static_cast<int>(reply.size()), 0), static_cast<int>(reply.size()));
  EXPECT_EQ(receive(client, reply.size()), reply);
}

TEST_F(LoopbackTest, OrderlyCloseReadsAsZeroAfterTheLastData) {
  ASSERT_EQ(ws.send(client, "QUIT\r\n", 6, 0), 6);
  ASSERT_EQ(ws.shutdown(client, WS_SD_SEND), 0);
  EXPECT_EQ(receive(server, 6), "QUIT\r\n");
  char buffer[8];
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.recv(server, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(ws.WSAGetLastError(), sentinel_error);
  // Sending on the side that was shut down.
  EXPECT_EQ(ws.send(client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(LoopbackTest, ClosingWithZeroLingerResetsThePeer) {
  set_linger(client, 1, 0);
  ASSERT_EQ(ws.closesocket(client.s), 0);
  client.s = INVALID_SOCKET;
  char buffer[8];
  winsock_fd_set readable = set_of({server});
  winsock_timeval wait{5, 0};
  ASSERT_EQ(ws.select(0, &readable, nullptr, nullptr, &wait), 1);  // a reset reads as readable
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET);
}

// A peer gone with a reset must show as an error code: SIGPIPE would end
// this test program.
TEST_F(LoopbackTest, SendingToAResetPeerFailsWithoutASignal) {
  set_linger(client, 1, 0);
  ASSERT_EQ(ws.closesocket(client.s), 0);
  client.s = INVALID_SOCKET;
  int result = 0;
  for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) result = ws.send(server, "data", 4, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  const int error = ws.WSAGetLastError();
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAENOTCONN || error == WSAESHUTDOWN) << error;
}

TEST_F(LoopbackTest, NonBlockingModeGivesWouldBlockAndIsInheritedByAcceptedSockets) {
  u_long on = 1;
  ASSERT_EQ(ws.ioctlsocket(server, WS_FIONBIO, &on), 0);
  char buffer[8];
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);

  ASSERT_EQ(ws.ioctlsocket(listener, WS_FIONBIO, &on), 0);
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.accept(listener, nullptr, nullptr), INVALID_SOCKET);  // nobody waiting
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);

  socket_guard second_client(loopback_client(port));
  ASSERT_NE(second_client, INVALID_SOCKET);
  winsock_fd_set readable = set_of({listener});
  winsock_timeval wait{5, 0};
  ASSERT_EQ(ws.select(0, &readable, nullptr, nullptr, &wait), 1);
  socket_guard second_server(ws.accept(listener, nullptr, nullptr));
  ASSERT_NE(second_server, INVALID_SOCKET);
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.recv(second_server, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(StartedTest, DatagramsCarryTheSendersAddress) {
  socket_guard receiver(ws.socket(WS_AF_INET, WS_SOCK_DGRAM, 0));
  socket_guard sender(ws.socket(WS_AF_INET, WS_SOCK_DGRAM, 0));
  winsock_sockaddr_in address = loopback_address(0);
  int length = sizeof address;
  ASSERT_EQ(ws.bind(receiver, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(ws.getsockname(receiver, reinterpret_cast<winsock_sockaddr *>(&address), &length), 0);
  ASSERT_EQ(ws.sendto(sender, "ping", 4, 0, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address), 4);

  winsock_sockaddr_in from{}, sender_address{};
  int from_length = sizeof from, sender_length = sizeof sender_address;
  char buffer[16];
  ASSERT_EQ(ws.recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<winsock_sockaddr *>(&from),
                        &from_length),
            4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  ASSERT_EQ(ws.getsockname(sender, reinterpret_cast<winsock_sockaddr *>(&sender_address), &sender_length), 0);
  EXPECT_EQ(from_length, 16);
  EXPECT_EQ(from.sin_family, WS_AF_INET);
  EXPECT_EQ(from.sin_port, sender_address.sin_port);
  EXPECT_STREQ(ws.inet_ntoa(from.sin_addr), "127.0.0.1");
}

}  // namespace
