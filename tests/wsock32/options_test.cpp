// Socket options and ioctlsocket, checked against what the system itself
// then reports for the descriptor.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>

#include "wsock32/wsock_api.h"

namespace {

// Sets and reads options through the Winsock calls and compares them with what the system's
// getsockopt and fcntl report for the same socket. This works because the SOCKET value is the
// descriptor number itself, so a cast to int is all the system calls need. Each test gets a fresh
// stream socket from the fixture, whose helpers write through Winsock and read back from either
// side. A translation that is wrong in the same way for setting and getting would therefore still
// show on the system side.
class OptionsTest : public StartedTest {
 protected:
  void SetUp() override {
    StartedTest::SetUp();
    s.reset(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
    ASSERT_NE(s, INVALID_SOCKET);
  }
  void TearDown() override {
    // Closed here by hand, because the guard's destructor would run only after the base TearDown.
    s.reset();
    StartedTest::TearDown();
  }
  // Hands back the raw result without an expectation, so that each caller decides whether a
  // failure ends its test.
  int set_int(int level, int name, int value) {
    return ws.setsockopt(s, level, name, reinterpret_cast<const char *>(&value), sizeof value);
  }
  int get_int(int level, int name) {
    // A failed read returns -1, which cannot be taken for an option that is off (0) or on (1).
    int value = -1, length = sizeof value;
    EXPECT_EQ(ws.getsockopt(s, level, name, reinterpret_cast<char *>(&value), &length), 0);
    EXPECT_EQ(length, 4);
    return value;
  }
  // Takes the system's level and option constants, not the WS_ ones. The leading :: picks the
  // system's function.
  int system_int(int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(static_cast<int>(s.s), level, name, &value, &length), 0);
    return value;
  }
  // The system's record is its own linger struct, not the 4-byte winsock_linger, so it needs a
  // reader of its own.
  linger system_linger() {
    linger value{};
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(static_cast<int>(s.s), SOL_SOCKET, SO_LINGER, &value, &length), 0);
    return value;
  }
  socket_guard s;
};

TEST_F(OptionsTest, BooleanOptionsReachTheSystemOptionTheyName) {
  const struct {
    const char *what;
    int level, name, system_level, system_name;
  } cases[] = {
      {"SO_REUSEADDR", WS_SOL_SOCKET, WS_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR},
      {"SO_KEEPALIVE", WS_SOL_SOCKET, WS_SO_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE},
      {"SO_DONTROUTE", WS_SOL_SOCKET, WS_SO_DONTROUTE, SOL_SOCKET, SO_DONTROUTE},
      {"SO_BROADCAST", WS_SOL_SOCKET, WS_SO_BROADCAST, SOL_SOCKET, SO_BROADCAST},
      {"SO_OOBINLINE", WS_SOL_SOCKET, WS_SO_OOBINLINE, SOL_SOCKET, SO_OOBINLINE},
      {"TCP_NODELAY", WS_IPPROTO_TCP, WS_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY},
  };
  for (const auto &c : cases) {
    // 7 comes first, so the following 0 shows that the option can be switched off again and is not
    // just at its default.
    for (int value : {7, 0}) {  // any nonzero value is TRUE
      ws.WSASetLastError(sentinel_error);
      EXPECT_EQ(set_int(c.level, c.name, value), 0) << c.what;
      EXPECT_EQ(ws.WSAGetLastError(), sentinel_error) << c.what;
      // The system value is compared only as zero or nonzero, whereas the Winsock read below must
      // give exactly 1 after setting 7.
      EXPECT_EQ(system_int(c.system_level, c.system_name) != 0, value != 0) << c.what;
      EXPECT_EQ(get_int(c.level, c.name), value != 0) << c.what;
    }
  }
}

// Linux keeps twice the buffer size asked for, so the system value is only required to be at least
// 16384. Winsock's answer must equal the system's figure, not the one requested.
TEST_F(OptionsTest, BufferSizesAndReadOnlyValues) {
  ASSERT_EQ(set_int(WS_SOL_SOCKET, WS_SO_SNDBUF, 16384), 0);
  ASSERT_EQ(set_int(WS_SOL_SOCKET, WS_SO_RCVBUF, 16384), 0);
  EXPECT_GE(system_int(SOL_SOCKET, SO_SNDBUF), 16384);
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_SNDBUF), system_int(SOL_SOCKET, SO_SNDBUF));
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_RCVBUF), system_int(SOL_SOCKET, SO_RCVBUF));
  // On a socket just made, these must read as a stream, no pending error and not listening.
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_TYPE), WS_SOCK_STREAM);
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_ERROR), 0);
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_ACCEPTCONN), 0);
}

TEST_F(OptionsTest, LingerTakesWinsocksTwoShortRecordAndDontLingerKeepsTheTime) {
  const winsock_linger on{1, 7};
  ASSERT_EQ(ws.setsockopt(s, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<const char *>(&on), sizeof on), 0);
  linger system = system_linger();
  EXPECT_NE(system.l_onoff, 0);
  EXPECT_EQ(system.l_linger, 7);
  winsock_linger read_back{};
  // More room than needed: the call must bring the length down from 16 to the 4 bytes it wrote.
  int length = 16;
  ASSERT_EQ(ws.getsockopt(s, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<char *>(&read_back), &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(read_back.l_onoff, 1);
  EXPECT_EQ(read_back.l_linger, 7);
  // SO_DONTLINGER is the inverse view of the linger switch, so it reads 0 while lingering is on.
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_DONTLINGER), 0);

  // The session's call: SO_DONTLINGER (0xFFFFFF7F) with 1 turns lingering off.
  ASSERT_EQ(WS_SO_DONTLINGER, static_cast<int>(0xFFFFFF7Fu));
  ASSERT_EQ(set_int(WS_SOL_SOCKET, WS_SO_DONTLINGER, 1), 0);
  system = system_linger();
  EXPECT_EQ(system.l_onoff, 0);
  EXPECT_EQ(get_int(WS_SOL_SOCKET, WS_SO_DONTLINGER), 1);
  ASSERT_EQ(set_int(WS_SOL_SOCKET, WS_SO_DONTLINGER, 0), 0);  // lingering on again, with the time kept
  system = system_linger();
  EXPECT_NE(system.l_onoff, 0);
  // Nothing has set 7 again since the first call, so switching lingering off must not have cleared
  // the time.
  EXPECT_EQ(system.l_linger, 7);
}

// Each call is wrong in one respect only. An unknown or read-only option gives WSAENOPROTOOPT, an
// unknown level WSAEINVAL, and a null pointer or too small a size WSAEFAULT.
TEST_F(OptionsTest, UnknownOptionsLevelsAndShortValuesAreRefused) {
  const int value = 1;
  const char *v = reinterpret_cast<const char *>(&value);
  int out = 0, out_length = 2;
  struct {
    const char *what;
    std::function<int()> call;
    int error;
  } const calls[] = {
      {"unknown socket option", [&] { return ws.setsockopt(s, WS_SOL_SOCKET, 0x4000, v, 4); }, WSAENOPROTOOPT},
      {"unknown TCP option", [&] { return ws.setsockopt(s, WS_IPPROTO_TCP, 0x99, v, 4); }, WSAENOPROTOOPT},
      {"SO_ERROR is read-only", [&] { return ws.setsockopt(s, WS_SOL_SOCKET, WS_SO_ERROR, v, 4); },
       WSAENOPROTOOPT},
      {"unknown level", [&] { return ws.setsockopt(s, 12345, WS_SO_REUSEADDR, v, 4); }, WSAEINVAL},
      {"value of 2 bytes", [&] { return ws.setsockopt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, v, 2); }, WSAEFAULT},
      {"null value", [&] { return ws.setsockopt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, nullptr, 4); }, WSAEFAULT},
      {"room of 2 bytes",
       [&] {
         // The length is both input and output, so it is set right before the call.
         out_length = 2;
         return ws.getsockopt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, reinterpret_cast<char *>(&out), &out_length);
       },
       WSAEFAULT},
      {"null length",
       [&] { return ws.getsockopt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, reinterpret_cast<char *>(&out), nullptr); },
       WSAEFAULT},
  };
  for (const auto &c : calls) {
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
    EXPECT_EQ(ws.WSAGetLastError(), c.error) << c.what;
  }
}

TEST_F(OptionsTest, IoctlSwitchesBlockingModeAndCountsWaitingBytes) {
  const int fd = static_cast<int>(s.s);
  u_long on = 1, off = 0;
  ASSERT_EQ(ws.ioctlsocket(s, WS_FIONBIO, &on), 0);
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Back to blocking, so that the flag seen after the next call can only come from that call.
  ASSERT_EQ(ws.ioctlsocket(s, WS_FIONBIO, &off), 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // The command sign-extended into a 64-bit long, as a caller holding it in an int passes it.
  ASSERT_EQ(ws.ioctlsocket(s, static_cast<long>(static_cast<int>(0x8004667E)), &on), 0);
  // As a negative int the command widens to 0xFFFFFFFF8004667E, so it is recognised only if the
  // upper half is disregarded.
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.ioctlsocket(s, 0x12345678, &on), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEINVAL);
  // No new sentinel is needed: the code must change from the WSAEINVAL just checked to WSAEFAULT.
  EXPECT_EQ(ws.ioctlsocket(s, WS_FIONBIO, nullptr), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEFAULT);

  // The fixture's socket is not connected, so counting bytes needs a connected pair of its own.
  u_short port = 0;
  socket_guard listener(loopback_listener(&port));
  socket_guard client(loopback_client(port));
  socket_guard server(ws.accept(listener, nullptr, nullptr));
  ASSERT_EQ(ws.send(client, "12345", 5, 0), 5);
  winsock_fd_set readable = set_of({server});
  const winsock_timeval wait{5, 0};
  // A send that has returned does not mean the bytes have arrived. Without this wait the count
  // could still be 0.
  ASSERT_EQ(ws.select(0, &readable, nullptr, nullptr, &wait), 1);
  u_long waiting = 0;
  ASSERT_EQ(ws.ioctlsocket(server, WS_FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 5u);
}

}  // namespace
