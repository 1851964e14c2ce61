// Values that are no sockets, bad arguments, and what success leaves alone.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "wsock32/wsock_api.h"

namespace {

// Calls the Winsock entries with values that are no sockets and with malformed arguments, and
// checks both the failure value each returns and the code WSAGetLastError then gives. One table
// holds a call per entry, so that a single loop can try each entry with each bad value; a second
// table, local to its test, pairs one wrong argument with the code expected for it. The last error
// is set to sentinel_error before each of these calls, so a code left by an earlier case cannot
// pass for a fresh one. The final test turns this round: after calls that succeed, the sentinel
// must still be there.
struct entry_case {
  const char *name;
  bool (*failed)(const wsock_api &, SOCKET);  // called with the bad value; true when it failed
};

// Each lambda turns its entry's own failure value into a bool: INVALID_SOCKET for accept,
// SOCKET_ERROR for the rest. The other arguments are well formed, so the socket value is the only
// thing left to refuse. The lambdas capture nothing, which is what lets them convert to plain
// function pointers.
const entry_case entries_taking_a_socket[] = {
    {"closesocket", [](const wsock_api &ws, SOCKET s) { return ws.closesocket(s) == SOCKET_ERROR; }},
    {"bind", [](const wsock_api &ws, SOCKET s) {
       winsock_sockaddr_in a = loopback_address(0);
       return ws.bind(s, reinterpret_cast<winsock_sockaddr *>(&a), sizeof a) == SOCKET_ERROR;
     }},
    {"connect", [](const wsock_api &ws, SOCKET s) {
       winsock_sockaddr_in a = loopback_address(9);
       return ws.connect(s, reinterpret_cast<winsock_sockaddr *>(&a), sizeof a) == SOCKET_ERROR;
     }},
    {"listen", [](const wsock_api &ws, SOCKET s) { return ws.listen(s, 5) == SOCKET_ERROR; }},
    {"accept", [](const wsock_api &ws, SOCKET s) { return ws.accept(s, nullptr, nullptr) == INVALID_SOCKET; }},
    {"recv", [](const wsock_api &ws, SOCKET s) {
       char b[8];
       return ws.recv(s, b, sizeof b, 0) == SOCKET_ERROR;
     }},
    {"send", [](const wsock_api &ws, SOCKET s) { return ws.send(s, "x", 1, 0) == SOCKET_ERROR; }},
    {"shutdown", [](const wsock_api &ws, SOCKET s) { return ws.shutdown(s, WS_SD_BOTH) == SOCKET_ERROR; }},
    {"getpeername", [](const wsock_api &ws, SOCKET s) {
       winsock_sockaddr_in a;
       int n = sizeof a;
       return ws.getpeername(s, reinterpret_cast<winsock_sockaddr *>(&a), &n) == SOCKET_ERROR;
     }},
    {"setsockopt", [](const wsock_api &ws, SOCKET s) {
       const int on = 1;
       return ws.setsockopt(s, WS_SOL_SOCKET, WS_SO_KEEPALIVE, reinterpret_cast<const char *>(&on), 4) ==
              SOCKET_ERROR;
     }},
    {"getsockopt", [](const wsock_api &ws, SOCKET s) {
       int v = 0, n = 4;
       return ws.getsockopt(s, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char *>(&v), &n) == SOCKET_ERROR;
     }},
    {"ioctlsocket", [](const wsock_api &ws, SOCKET s) {
       u_long on = 1;
       return ws.ioctlsocket(s, WS_FIONBIO, &on) == SOCKET_ERROR;
     }},
    {"select", [](const wsock_api &ws, SOCKET s) {
       winsock_fd_set set = set_of({s});
       // A zero timeout makes select a poll, so a call that wrongly took the value would return at
       // once instead of hanging the test.
       winsock_timeval none{0, 0};
       const bool failed = ws.select(0, &set, nullptr, nullptr, &none) == SOCKET_ERROR;
       return failed && set.fd_count == 1 && set.fd_array[0] == s;  // the set is left as it was
     }},
};

class NotASocketTest : public StartedTest {
 protected:
  void SetUp() override {
    StartedTest::SetUp();
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The running program's own image is a regular file that is sure to exist, so no fixture file
    // is needed.
    file_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file_fd, 0);
    // Duplicating and then closing yields a number that was a valid descriptor a moment ago. The
    // close stays last in SetUp because a later open or dup could be given the same number again.
    closed_fd = dup(file_fd);
    ASSERT_GE(closed_fd, 0);
    close(closed_fd);
  }
  // closed_fd is left out on purpose: its number may belong to something else by now.
  void TearDown() override {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(file_fd);
    StartedTest::TearDown();
  }
  // With -1 as the start value, a TearDown after a SetUp that stopped early calls close(-1), which
  // merely fails with EBADF.
  int pipe_fds[2] = {-1, -1};
  int file_fd = -1;
  int closed_fd = -1;
};

// Five values times thirteen entries. 0x80000000 does not fit a non-negative int, so no descriptor
// can have that number.
TEST_F(NotASocketTest, EveryEntryRefusesAValueThatIsNoSocketWith10038) {
  const struct {
    const char *what;
    SOCKET value;
  } values[] = {
      {"pipe", static_cast<SOCKET>(pipe_fds[0])},
      {"file", static_cast<SOCKET>(file_fd)},
      {"closed descriptor", static_cast<SOCKET>(closed_fd)},
      {"INVALID_SOCKET", INVALID_SOCKET},
      {"beyond any descriptor", 0x80000000u},
  };
  for (const auto &v : values) {
    for (const entry_case &e : entries_taking_a_socket) {
      ws.WSASetLastError(sentinel_error);
      EXPECT_TRUE(e.failed(ws, v.value)) << e.name << " on " << v.what;
      EXPECT_EQ(ws.WSAGetLastError(), WSAENOTSOCK) << e.name << " on " << v.what;
    }
  }
  // closesocket on the file and the pipe closed neither.
  EXPECT_NE(fcntl(file_fd, F_GETFD), -1);
  // F_GETFD answers -1 for a number that is not open, so any other answer shows that the
  // descriptor survived.
  EXPECT_NE(fcntl(pipe_fds[0], F_GETFD), -1);
  // ioctlsocket did not make the pipe non-blocking.
  EXPECT_EQ(fcntl(pipe_fds[0], F_GETFL) & O_NONBLOCK, 0);
}

// All cases share one stream socket that is neither bound nor connected, and each must leave it
// so: had "bind 15 bytes" bound it, "listen unbound" would no longer give WSAEINVAL. Several cases
// also fix which check comes first: a negative length or null buffer for recv gives WSAEFAULT, not
// WSAENOTCONN, although the socket is unconnected as well.
TEST_F(StartedTest, BadArgumentsGiveWinsockCodes) {
  socket_guard s(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  ASSERT_NE(s, INVALID_SOCKET);
  winsock_sockaddr_in address = loopback_address(0);
  winsock_sockaddr_in other_family = address;
  // Only the family differs from the good address, and the case passes all 16 bytes, so the length
  // cannot be what is refused.
  other_family.sin_family = 23;
  auto *record = reinterpret_cast<winsock_sockaddr *>(&address);
  char buffer[8];

  const struct {
    const char *what;
    // These lambdas capture the socket and the records by reference, which a plain function
    // pointer cannot hold.
    std::function<bool()> failed;  // true when the call answered its failure value
    int error;
  } cases[] = {
      {"socket family 23", [&] { return ws.socket(23, WS_SOCK_STREAM, 0) == INVALID_SOCKET; }, WSAEAFNOSUPPORT},
      {"socket type 5", [&] { return ws.socket(WS_AF_INET, 5, 0) == INVALID_SOCKET; }, WSAESOCKTNOSUPPORT},
      {"bind 15 bytes", [&] { return ws.bind(s, record, 15) == SOCKET_ERROR; }, WSAEFAULT},
      {"bind null", [&] { return ws.bind(s, nullptr, 16) == SOCKET_ERROR; }, WSAEFAULT},
      {"bind family 23",
       [&] { return ws.bind(s, reinterpret_cast<winsock_sockaddr *>(&other_family), 16) == SOCKET_ERROR; },
       WSAEAFNOSUPPORT},
      {"listen unbound", [&] { return ws.listen(s, 5) == SOCKET_ERROR; }, WSAEINVAL},
      {"shutdown how 3", [&] { return ws.shutdown(s, 3) == SOCKET_ERROR; }, WSAEINVAL},
      {"getpeername unconnected",
       [&] {
         int n = sizeof address;
         return ws.getpeername(s, record, &n) == SOCKET_ERROR;
       },
       WSAENOTCONN},
      {"getsockname 8 bytes",
       [&] {
         // Half of the 16 bytes an address record takes.
         int n = 8;
         return ws.getsockname(s, record, &n) == SOCKET_ERROR;
       },
       WSAEFAULT},
      {"accept null length", [&] { return ws.accept(s, record, nullptr) == INVALID_SOCKET; }, WSAEFAULT},
      {"recv unconnected", [&] { return ws.recv(s, buffer, sizeof buffer, 0) == SOCKET_ERROR; }, WSAENOTCONN},
      {"recv negative length", [&] { return ws.recv(s, buffer, -1, 0) == SOCKET_ERROR; }, WSAEFAULT},
      {"recv null buffer", [&] { return ws.recv(s, nullptr, 4, 0) == SOCKET_ERROR; }, WSAEFAULT},
      {"recv unknown flag", [&] { return ws.recv(s, buffer, sizeof buffer, 0x40) == SOCKET_ERROR; },
       WSAEOPNOTSUPP},
      {"send unconnected", [&] { return ws.send(s, "x", 1, 0) == SOCKET_ERROR; }, WSAENOTCONN},
      {"connect 12 bytes",
       [&] {
         winsock_sockaddr_in to = loopback_address(9);
         return ws.connect(s, reinterpret_cast<winsock_sockaddr *>(&to), 12) == SOCKET_ERROR;
       },
       WSAEFAULT},
  };
  for (const auto &c : cases) {
    ws.WSASetLastError(sentinel_error);
    EXPECT_TRUE(c.failed()) << c.what;
    EXPECT_EQ(ws.WSAGetLastError(), c.error) << c.what;
  }
}

// The sentinel is set once, ahead of socket, bind and listen, and read once at the end. Bind has
// to come before listen, since listening on an unbound socket is itself an error.
TEST_F(StartedTest, SuccessLeavesTheErrorCodeAlone) {
  ws.WSASetLastError(sentinel_error);
  socket_guard s(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  ASSERT_NE(s, INVALID_SOCKET);
  winsock_sockaddr_in address = loopback_address(0);
  EXPECT_EQ(ws.bind(s, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address), 0);
  EXPECT_EQ(ws.listen(s, 5), 0);
  EXPECT_EQ(ws.WSAGetLastError(), sentinel_error);
}

}  // namespace
