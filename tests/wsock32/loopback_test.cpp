// A real loopback listener and client: accept, transfer, orderly close, reset.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

  // Sends from the (non-blocking) server until the client, which reads
  // nothing, takes nothing more, so that data stays unsent in the server's
  // queue; answers how much was sent.
  size_t fill_until_the_client_takes_no_more() {
    const std::string block(4096, 'x');
    size_t sent = 0;
    for (int round = 0, taken = 1; round < 500 && taken > 0; ++round) {
      taken = 0;
      for (int n; (n = ws.send(server, block.data(), static_cast<int>(block.size()), 0)) > 0;) taken += n;
      if (ws.WSAGetLastError() != WSAEWOULDBLOCK) return 0;
      sent += static_cast<size_t>(taken);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return sent;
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

// Winsock keeps reporting a reset for ever, where the system reports it
// once and then reads as an orderly close (recv 0) or a socket that is not
// connected (send).
TEST_F(LoopbackTest, AResetPeerKeepsReportingTheResetToEveryTransfer) {
  set_linger(client, 1, 0);
  ASSERT_EQ(ws.closesocket(client.s), 0);
  client.s = INVALID_SOCKET;
  winsock_fd_set readable = set_of({server});
  winsock_timeval wait{5, 0};
  ASSERT_EQ(ws.select(0, &readable, nullptr, nullptr, &wait), 1);  // a reset reads as readable
  char buffer[8];
  const struct {
    const char *what;
    bool (*failed)(const wsock_api &, SOCKET, char *);
  } transfers[] = {
      {"recv", [](const wsock_api &ws, SOCKET s, char *b) { return ws.recv(s, b, 8, 0) == SOCKET_ERROR; }},
      {"recv again", [](const wsock_api &ws, SOCKET s, char *b) { return ws.recv(s, b, 8, 0) == SOCKET_ERROR; }},
      {"send", [](const wsock_api &ws, SOCKET s, char *) { return ws.send(s, "data", 4, 0) == SOCKET_ERROR; }},
      {"send again", [](const wsock_api &ws, SOCKET s, char *) { return ws.send(s, "data", 4, 0) == SOCKET_ERROR; }},
      {"recv after send", [](const wsock_api &ws, SOCKET s, char *b) { return ws.recv(s, b, 8, 0) == SOCKET_ERROR; }},
  };
  for (const auto &t : transfers) {
    ws.WSASetLastError(sentinel_error);
    EXPECT_TRUE(t.failed(ws, server, buffer)) << t.what;
    EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET) << t.what;
  }
  readable = set_of({server});
  EXPECT_EQ(ws.select(0, &readable, nullptr, nullptr, &wait), 1);  // and still reads as readable
}

// A peer gone with a reset must show as an error code: SIGPIPE would end
// this test program. Sending first (no recv has seen the reset) reports the
// reset too.
TEST_F(LoopbackTest, SendingToAResetPeerFailsWithTheResetAndWithoutASignal) {
  set_linger(client, 1, 0);
  ASSERT_EQ(ws.closesocket(client.s), 0);
  client.s = INVALID_SOCKET;
  int result = 0;
  for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) result = ws.send(server, "data", 4, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET);
  for (int i = 0; i < 3; ++i) {
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.send(server, "data", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET);
  }
}

// After one's own shutdown of the receiving side, with nothing waiting,
// recv fails with 10058; the other direction still works.
TEST_F(LoopbackTest, ReceivingAfterShuttingDownTheReceivingSideFailsWithShutdown) {
  ASSERT_EQ(ws.shutdown(server, WS_SD_RECEIVE), 0);
  char buffer[8];
  for (int i = 0; i < 2; ++i) {
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(ws.WSAGetLastError(), WSAESHUTDOWN);
  }
  EXPECT_EQ(ws.send(server, "reply", 5, 0), 5);
  EXPECT_EQ(receive(client, 5), "reply");

  // Both directions at once: the same for recv, and send as before.
  ASSERT_EQ(ws.shutdown(client, WS_SD_BOTH), 0);
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAESHUTDOWN);
  EXPECT_EQ(ws.send(client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAESHUTDOWN);
}

// The peer's answer to a recv within five seconds: SOCKET_ERROR with
// *error set, 0 at an orderly end, or the bytes; -2 when nothing came.
int peer_answer(const wsock_api &ws, SOCKET peer, int *error) {
  winsock_fd_set readable = set_of({peer});
  winsock_timeval wait{5, 0};
  if (ws.select(0, &readable, nullptr, nullptr, &wait) != 1) return -2;
  char buffer[16];
  ws.WSASetLastError(0);
  const int n = ws.recv(peer, buffer, sizeof buffer, 0);
  *error = ws.WSAGetLastError();
  return n;
}

// Shutting the receiving side down while data waits to be read resets the
// connection: the data can never be delivered. The peer sees the reset
// (not an orderly end, nor nothing at all), this side's recv still fails
// with 10058 and its send with the reset.
TEST_F(LoopbackTest, ShuttingDownTheReceivingSideWithDataWaitingResetsTheConnection) {
  for (const int how : {WS_SD_RECEIVE, WS_SD_BOTH}) {
    SCOPED_TRACE(how == WS_SD_RECEIVE ? "SD_RECEIVE" : "SD_BOTH");
    TearDown();
    SetUp();
    ASSERT_EQ(ws.send(client, "waiting", 7, 0), 7);
    winsock_fd_set readable = set_of({server});
    winsock_timeval wait{5, 0};
    ASSERT_EQ(ws.select(0, &readable, nullptr, nullptr, &wait), 1);
    ASSERT_EQ(ws.shutdown(server, how), 0);
    int error = 0;
    EXPECT_EQ(peer_answer(ws, client, &error), SOCKET_ERROR);
    EXPECT_EQ(error, WSAECONNRESET);
    char buffer[8];
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(ws.WSAGetLastError(), WSAESHUTDOWN);
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.send(server, "reply", 5, 0), SOCKET_ERROR);
    EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET);
  }
}

// Data that arrives after the receiving side was shut down resets the
// connection too, at this side's next transfer, which then fails as after
// a reset (recv still with 10058).
TEST_F(LoopbackTest, DataArrivingAfterTheReceivingSideWasShutResetsTheConnection) {
  struct transfer_case {
    const char *what;
    int (*transfer)(const wsock_api &ws, SOCKET s);
    int error;
  };
  const transfer_case cases[] = {
      {"send", [](const wsock_api &ws, SOCKET s) { return ws.send(s, "reply", 5, 0); }, WSAECONNRESET},
      {"recv",
       [](const wsock_api &ws, SOCKET s) {
         char buffer[8];
         return ws.recv(s, buffer, sizeof buffer, 0);
       },
       WSAESHUTDOWN},
  };
  for (const transfer_case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(ws.shutdown(server, WS_SD_RECEIVE), 0);
    ASSERT_EQ(ws.send(client, "late", 4, 0), 4);
    u_long waiting = 0;
    for (int i = 0; i < 500 && waiting == 0; ++i) {
      ASSERT_EQ(ws.ioctlsocket(server, WS_FIONREAD, &waiting), 0);
      if (waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(waiting, 0u);
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(c.transfer(ws, server), SOCKET_ERROR);
    EXPECT_EQ(ws.WSAGetLastError(), c.error);
    int error = 0;
    EXPECT_EQ(peer_answer(ws, client, &error), SOCKET_ERROR);
    EXPECT_EQ(error, WSAECONNRESET);
  }
}

// A non-blocking socket with a linger time and data the peer has not taken
// cannot close at once: Winsock answers 10035 at once and the socket stays
// usable, so the caller may try again; the system would block for the
// whole linger time. Once the data is gone, the close succeeds.
TEST_F(LoopbackTest, ClosingANonBlockingSocketWithLingerAndUnsentDataWouldBlock) {
  u_long on = 1;
  ASSERT_EQ(ws.ioctlsocket(server, WS_FIONBIO, &on), 0);
  const size_t sent = fill_until_the_client_takes_no_more();
  ASSERT_GT(sent, 0u);
  set_linger(server, 1, 20);

  const auto before = std::chrono::steady_clock::now();
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.closesocket(server), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));  // not the 20 s linger
  int type = 0, length = sizeof type;
  EXPECT_EQ(ws.getsockopt(server, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char *>(&type), &length), 0);

  EXPECT_EQ(receive(client, sent).size(), sent);
  int result = SOCKET_ERROR;
  for (int i = 0; i < 200 && result != 0; ++i) {
    result = ws.closesocket(server);
    if (result != 0) {
      ASSERT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_EQ(result, 0);
  if (result == 0) server.s = INVALID_SOCKET;
  char last;
  EXPECT_EQ(ws.recv(client, &last, 1, 0), 0);  // an orderly end, no reset
}

// When the linger time has passed with data still unsent, the close goes
// ahead and resets the connection, as a blocking close does at the end of
// its linger time.
TEST_F(LoopbackTest, ALingeringCloseThatOutlastsItsTimeResetsTheConnection) {
  u_long on = 1;
  ASSERT_EQ(ws.ioctlsocket(server, WS_FIONBIO, &on), 0);
  ASSERT_GT(fill_until_the_client_takes_no_more(), 0u);
  set_linger(server, 1, 1);
  ASSERT_EQ(ws.closesocket(server), SOCKET_ERROR);
  ASSERT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_EQ(ws.closesocket(server), 0);
  server.s = INVALID_SOCKET;
  char buffer[4096];
  int n;
  while ((n = ws.recv(client, buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_EQ(n, SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET);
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
