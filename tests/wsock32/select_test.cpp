// select: readiness in Winsock's sets, failed and pending non-blocking
// connects, descriptor values beyond the system's set size, time-outs.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "wsock32/wsock_api.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Each test runs inside the start-up that StartedTest makes, so the helpers may call the library
// at once. select_for takes milliseconds and hands the caller's sets straight to select, which
// rewrites them; a set has to be filled again before it is used for another call.
class SelectTest : public StartedTest {
 protected:
  SOCKET non_blocking_socket() {
    SOCKET s = ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
    u_long on = 1;
    EXPECT_EQ(ws.ioctlsocket(s, WS_FIONBIO, &on), 0);
    return s;
  }
  int start_connect(SOCKET s, u_short port) {
    winsock_sockaddr_in address = loopback_address(port);
    // The sentinel goes in first, so that the code a test reads afterwards must come from this
    // connect and not from an earlier call.
    ws.WSASetLastError(sentinel_error);
    return ws.connect(s, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address);
  }
  int select_for(winsock_fd_set *r, winsock_fd_set *w, winsock_fd_set *e, int ms) {
    // Splits milliseconds into seconds and microseconds: 5000 gives 5 and 0, 150 gives 0 and
    // 150000. The leading 0 in the call below is the descriptor count, which Winsock ignores.
    const winsock_timeval wait{ms / 1000, (ms % 1000) * 1000};
    return ws.select(0, r, w, e, &wait);
  }
};

TEST_F(SelectTest, AFailedNonBlockingConnectIsAnExceptionAndNeverWritable) {
  const u_short closed = closed_loopback_port();
  socket_guard s(non_blocking_socket());
  ASSERT_EQ(start_connect(s, closed), SOCKET_ERROR);
  ASSERT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);  // in progress, as Windows reports it

  winsock_fd_set writable = set_of({s});
  winsock_fd_set exceptional = set_of({s});
  // The socket stands in two sets but is counted once, because only the exception set keeps it.
  // The 5000 ms are a ceiling: select returns as soon as the refusal is known.
  EXPECT_EQ(select_for(nullptr, &writable, &exceptional, 5000), 1);
  EXPECT_EQ(writable.fd_count, 0u);
  ASSERT_EQ(exceptional.fd_count, 1u);
  EXPECT_EQ(exceptional.fd_array[0], s);

  // The failure stays visible: the network library asks the two sets one at a time.
  writable = set_of({s});
  // With no exception set to report in, the failure must not show up as writability instead, so
  // this call has to run through its whole 150 ms and answer 0.
  EXPECT_EQ(select_for(nullptr, &writable, nullptr, 150), 0);
  exceptional = set_of({s});
  // A zero time-out only polls, so the failure must already be known when the call is made.
  EXPECT_EQ(select_for(nullptr, nullptr, &exceptional, 0), 1);

  int error = 0, length = sizeof error;
  // Read last on purpose: reading SO_ERROR clears the pending error on the system's socket. The
  // select calls above must have reported the failure without using it up, or 0 would come back
  // here.
  ASSERT_EQ(ws.getsockopt(s, WS_SOL_SOCKET, WS_SO_ERROR, reinterpret_cast<char *>(&error), &length), 0);
  EXPECT_EQ(error, WSAECONNREFUSED);
}

TEST_F(SelectTest, AFailureSeenOnlyThroughTheExceptionSetIsReportedThere) {
  const u_short closed = closed_loopback_port();
  socket_guard s(non_blocking_socket());
  ASSERT_EQ(start_connect(s, closed), SOCKET_ERROR);
  ASSERT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
  winsock_fd_set exceptional = set_of({s});
  // Linux's own select marks a refused connect as readable and writable, not as exceptional, so
  // the library has to translate the state even when the caller passes no other set.
  EXPECT_EQ(select_for(nullptr, nullptr, &exceptional, 5000), 1);
  EXPECT_EQ(exceptional.fd_count, 1u);
}

TEST_F(SelectTest, AConnectInProgressBecomesWritableAndThenCountsAsConnected) {
  u_short port = 0;
  socket_guard listener(loopback_listener(&port));
  socket_guard s(non_blocking_socket());
  ASSERT_EQ(start_connect(s, port), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);

  winsock_fd_set exceptional = set_of({s});
  // A connect that succeeds is no exception, so the call waits out its 100 ms and leaves the set
  // empty. The wait for writability follows separately.
  EXPECT_EQ(select_for(nullptr, nullptr, &exceptional, 100), 0);
  EXPECT_EQ(exceptional.fd_count, 0u);
  winsock_fd_set writable = set_of({s});
  EXPECT_EQ(select_for(nullptr, &writable, nullptr, 5000), 1);
  EXPECT_EQ(writable.fd_count, 1u);

  // A second connect serves as the probe: WSAEISCONN means the first one has completed, where a
  // connect still under way would give another code.
  EXPECT_EQ(start_connect(s, port), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEISCONN);
  // Starts at -1, so the 0 expected below must have been written by getsockopt.
  int error = -1, length = sizeof error;
  ASSERT_EQ(ws.getsockopt(s, WS_SOL_SOCKET, WS_SO_ERROR, reinterpret_cast<char *>(&error), &length), 0);
  EXPECT_EQ(error, 0);
}

TEST_F(SelectTest, SetsAreRewrittenInPlaceWithTheReadySocketsInOrder) {
  u_short port = 0;
  socket_guard listener(loopback_listener(&port));
  socket_guard a(loopback_client(port)), b(loopback_client(port)), c(loopback_client(port));
  // The blocking connects above completed one after another and are accepted in that order, which
  // pairs a with a_peer, b with b_peer and c with c_peer.
  socket_guard a_peer(ws.accept(listener, nullptr, nullptr));
  socket_guard b_peer(ws.accept(listener, nullptr, nullptr));
  socket_guard c_peer(ws.accept(listener, nullptr, nullptr));
  ASSERT_NE(c_peer, INVALID_SOCKET);
  // c sends before a, the reverse of their places in the set below, so the check on order cannot
  // pass merely by following arrival.
  ASSERT_EQ(ws.send(c, "x", 1, 0), 1);
  ASSERT_EQ(ws.send(a, "y", 1, 0), 1);

  // Wait until both bytes are there, then look at the sets of one call.
  winsock_fd_set probe = set_of({c_peer});
  ASSERT_EQ(select_for(&probe, nullptr, nullptr, 5000), 1);
  probe = set_of({a_peer});
  ASSERT_EQ(select_for(&probe, nullptr, nullptr, 5000), 1);

  winsock_fd_set readable = set_of({a_peer, b_peer, c_peer});
  winsock_fd_set writable = set_of({b_peer});
  // b_peer has received nothing and drops out of the readable set, so c_peer moves from index 2 to
  // index 1.
  EXPECT_EQ(select_for(&readable, &writable, nullptr, 1000), 3);  // two readable, one writable
  ASSERT_EQ(readable.fd_count, 2u);
  EXPECT_EQ(readable.fd_array[0], a_peer);
  EXPECT_EQ(readable.fd_array[1], c_peer);
  ASSERT_EQ(writable.fd_count, 1u);

  // A socket in two sets counts in each.
  readable = set_of({a_peer});
  writable = set_of({a_peer});
  // The byte from a was never received, so a_peer is still readable, and it has room to send: 1 +
  // 1 = 2.
  EXPECT_EQ(select_for(&readable, &writable, nullptr, 1000), 2);
}

TEST_F(SelectTest, DescriptorValuesBeyondTheSystemSetSizeWork) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Linux's fd_set holds descriptors 0 to 1023, so 1500 cannot be stored in one.
  constexpr int high = 1500;
  // The limit is one above the highest usable number: a limit of 1500 allows 1499 at most, hence
  // the comparison with <=.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= high) GTEST_SKIP() << "descriptor limit too low";
  if (limit.rlim_cur <= high) {
    limit.rlim_cur = high + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  u_short port = 0;
  socket_guard listener(loopback_listener(&port));
  socket_guard client(loopback_client(port));
  SOCKET accepted = ws.accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  // dup2 gives the same connection a second number, so closing the first one below does not end
  // it.
  ASSERT_EQ(dup2(static_cast<int>(accepted), high), high);
  ws.closesocket(accepted);
  socket_guard server(static_cast<SOCKET>(high));

  winsock_fd_set readable = set_of({server});
  // Waiting before any data is sent shows that the high number is not reported ready by mistake.
  EXPECT_EQ(select_for(&readable, nullptr, nullptr, 50), 0);
  ASSERT_EQ(ws.send(client, "hi", 2, 0), 2);
  readable = set_of({server});
  EXPECT_EQ(select_for(&readable, nullptr, nullptr, 5000), 1);
  ASSERT_EQ(readable.fd_count, 1u);
  EXPECT_EQ(readable.fd_array[0], static_cast<SOCKET>(high));
  char buffer[4];
  EXPECT_EQ(ws.recv(server, buffer, sizeof buffer, 0), 2);
}

TEST_F(SelectTest, TimesOutWithEmptySetsAndANullTimeOutWaitsForData) {
  u_short port = 0;
  socket_guard listener(loopback_listener(&port));
  socket_guard client(loopback_client(port));
  socket_guard server(ws.accept(listener, nullptr, nullptr));

  winsock_fd_set readable = set_of({server});
  const auto before = steady_clock::now();
  EXPECT_EQ(select_for(&readable, nullptr, nullptr, 200), 0);
  const auto waited = steady_clock::now() - before;
  EXPECT_EQ(readable.fd_count, 0u);
  // The lower bound sits under the requested 200 ms to allow for coarse timers, the upper one far
  // above it to allow for a busy machine.
  EXPECT_GE(waited, milliseconds(150));
  EXPECT_LT(waited, milliseconds(5000));

  std::thread sender([&] {
    std::this_thread::sleep_for(milliseconds(100));
    ws.send(client, "late", 4, 0);
  });
  readable = set_of({server});
  // Calls select directly, because select_for always passes a time. Without one only the bytes
  // sent after about 100 ms can end the wait.
  EXPECT_EQ(ws.select(0, &readable, nullptr, nullptr, nullptr), 1);
  sender.join();
  EXPECT_EQ(readable.fd_count, 1u);
}

// The system reports a stream socket that never connected as hung up (and
// so readable) and writable; Winsock reports it as neither, while a socket
// whose peer has gone is readable.
TEST_F(SelectTest, ANeverConnectedStreamSocketIsNeitherReadableNorWritable) {
  socket_guard fresh(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  socket_guard bound(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  winsock_sockaddr_in address = loopback_address(0);
  ASSERT_EQ(ws.bind(bound, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address), 0);
  // The list takes the plain SOCKET values, since a list of guards would have to copy them and
  // socket_guard forbids that.
  for (SOCKET s : {fresh.s, bound.s}) {
    winsock_fd_set readable = set_of({s});
    winsock_fd_set writable = set_of({s});
    winsock_fd_set exceptional = set_of({s});
    EXPECT_EQ(select_for(&readable, &writable, &exceptional, 150), 0);
    EXPECT_EQ(readable.fd_count + writable.fd_count + exceptional.fd_count, 0u);
  }

  u_short port = 0;
  socket_guard listener(loopback_listener(&port));
  socket_guard client(loopback_client(port));
  socket_guard server(ws.accept(listener, nullptr, nullptr));
  ASSERT_EQ(ws.closesocket(client.s), 0);
  // The guard must forget the number, or its destructor would close it again, perhaps after
  // another socket has received it.
  client.s = INVALID_SOCKET;
  // Beside a socket that never becomes ready, the closed connection still shows.
  winsock_fd_set readable = set_of({fresh, server});
  EXPECT_EQ(select_for(&readable, nullptr, nullptr, 5000), 1);
  ASSERT_EQ(readable.fd_count, 1u);
  EXPECT_EQ(readable.fd_array[0], server);
}

TEST_F(SelectTest, RefusesSetsItCannotWaitFor) {
  socket_guard s(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  winsock_fd_set empty = set_of({});
  winsock_fd_set oversized = set_of({s});
  // Only the count is raised; the array keeps its size, so reading as many entries as the count
  // claims would run past its end.
  oversized.fd_count = WINSOCK_FD_SETSIZE + 1;
  winsock_fd_set fine = set_of({s});
  const winsock_timeval negative{-1, 0};
  // The first three rows pass a null time-out, which means waiting without limit, so the refusal
  // has to come before any wait.
  const struct {
    const char *what;
    winsock_fd_set *readable;
    const winsock_timeval *timeout;
  } cases[] = {
      {"no sets", nullptr, nullptr},
      {"only empty sets", &empty, nullptr},
      {"count above the set size", &oversized, nullptr},
      {"negative time-out", &fine, &negative},
  };
  for (const auto &c : cases) {
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.select(0, c.readable, nullptr, nullptr, c.timeout), SOCKET_ERROR) << c.what;
    EXPECT_EQ(ws.WSAGetLastError(), WSAEINVAL) << c.what;
  }
}

}  // namespace
