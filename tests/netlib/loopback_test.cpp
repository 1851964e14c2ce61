// The network library over real loopback sockets through WSOCK32.DLL, as
// the module uses it: located by winsock_setup, connected by tcp_connect,
// read by line and by count, written, closed. The peer is a plain POSIX
// socket of the test. Each case runs in a private network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "netlib_test_support.h"

using namespace netlib_test;

namespace {

// The far end: a listening socket on 127.0.0.1 and the connection it accepts.
class Peer {
 public:
  Peer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }
  int port() const { return port_; }
  bool accept_connection() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    fd_ = ::accept(listen_fd_, nullptr, nullptr);
    return fd_ >= 0;
  }
  bool send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Up to count bytes, waiting at most wait_ms in all; stops early at EOF.
  std::string receive(size_t count, int wait_ms = 5000) {
    std::string got;
    DWORD start = GetTickCount();
    while (got.size() < count && static_cast<int>(GetTickCount() - start) < wait_ms) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, count - got.size()), 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
  // True when the other side has closed within wait_ms.
  bool sees_end(int wait_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) != 1) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of an orderly end.
  void reset() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
  }

 private:
  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
};

class TcpLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(winsock_setup(), 1) << "WSOCK32.DLL was not located";
    ASSERT_EQ(winsock_acquire(), 1);
    ASSERT_GT(peer.port(), 0);
    conn = create_with_transcript(dir, "loop.log", 0, 0, 3000);
    int32_t connected = tcp_connect("127.0.0.1", peer.port(), conn);
    ASSERT_GT(connected, 0);
    ASSERT_EQ(connected, static_cast<int32_t>(conn->sock));
    ASSERT_TRUE(peer.accept_connection());
  }
  void TearDown() override {
    if (conn) {
      tcp_close(conn);
      tcp_free(conn);
    }
    winsock_release(0);
    reset_library_state();
  }
  // The transcript after the two connect lines.
  std::vector<std::string> lines_after_connect() {
    std::vector<std::string> lines = dir.lines("loop.log");
    return lines.size() < 2 ? lines : std::vector<std::string>(lines.begin() + 2, lines.end());
  }
  Peer peer;
  TranscriptDir dir;
  tcp_conn *conn = nullptr;
};

TEST_F(TcpLoopback, SetupLocatesTheSystemLibrary) {
  char path[300];
  winsock_library_path(path, sizeof path);
  std::string found(path);
  const std::string tail = "\\system32\\WSOCK32.DLL";
  EXPECT_TRUE(found.size() > tail.size() && found.compare(found.size() - tail.size(), tail.size(), tail) == 0) << path;
  char description[300];
  winsock_description(description, sizeof description);
  EXPECT_STRNE(description, "");
  EXPECT_STRNE(description, "(Not loaded)");
  EXPECT_EQ(winsock_user_count(), 1);
}

TEST_F(TcpLoopback, TwoLinesInOneReceive) {
  ASSERT_TRUE(peer.send("USER bob\r\nPASS secret\r\n"));
  char line[496];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 10);
  EXPECT_STREQ(line, "USER bob\r\n");
  if (conn->bytes_in == 23) {  // both lines came in the first receive
    EXPECT_EQ(conn->in_count, 13);
    EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 13);
    EXPECT_EQ(conn->bytes_in, 23);  // no new receive for the second line
  } else {
    EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 13);
  }
  EXPECT_STREQ(line, "PASS secret\r\n");
  EXPECT_EQ(lines_after_connect(), (std::vector<std::string>{">> USER bob<cr><lf>", ">> PASS secret<cr><lf>"}));
}

TEST_F(TcpLoopback, LineInTwoReceives) {
  std::thread sender([this] {
    peer.send("NEWPA");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    peer.send("SS new\r\n");
  });
  char line[496];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 13);
  EXPECT_STREQ(line, "NEWPASS new\r\n");
  sender.join();
}

TEST_F(TcpLoopback, OverlongLineAndTinyBuffer) {
  ASSERT_TRUE(peer.send(std::string(600, 'x') + "\r\nUSER a\r\nQUIT\r\n"));
  char line[496];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 494);
  EXPECT_EQ(std::string(line), std::string(494, 'x'));
  char tiny[2];
  EXPECT_EQ(tcp_read_line(conn, tiny, sizeof tiny), 0);  // USER a, consumed
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 6);
  EXPECT_STREQ(line, "QUIT\r\n");
}

TEST_F(TcpLoopback, PeerClosingMidLine) {
  ASSERT_TRUE(peer.send("USER b"));
  peer.close();
  char line[64];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
}

TEST_F(TcpLoopback, WantedModeReads) {
  std::thread sender([this] {
    peer.send("abcd");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    peer.send("efghij");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    peer.send("klmn");
    peer.close();
  });
  char buffer[32] = {};
  EXPECT_EQ(transports.read(conn, buffer, 4, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  // The peer closes after four more: the four.
  EXPECT_EQ(transports.read(conn, buffer, sizeof buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "klmn");
  sender.join();
  // And with wanted 0 a closed peer gives 0 and no line.
  EXPECT_EQ(transports.read(conn, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(lines_after_connect(), std::vector<std::string>{});
}

// Each refill of a counted read has the whole time limit: 20 bytes arriving
// a byte every 250 ms (5 s in all) against a limit of 2 s are all read,
// and no time-out line is written.
TEST_F(TcpLoopback, CountedReadOfAStreamThatKeepsFlowing) {
  tcp_set_timeout(conn, 2000);
  const std::string stream = "0123456789abcdefghij";
  std::thread sender([&] {
    for (char c : stream) {
      if (!peer.send(std::string(1, c))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  char buffer[32] = "stale";
  EXPECT_EQ(tcp_read_bytes(conn, 20, buffer, sizeof buffer), 20);
  EXPECT_STREQ(buffer, stream.c_str());
  sender.join();
  EXPECT_EQ(lines_after_connect(), std::vector<std::string>{});
}

TEST_F(TcpLoopback, ResetByThePeer) {
  peer.reset();
  char buffer[16];
  EXPECT_EQ(transports.read(conn, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(lines_after_connect(), std::vector<std::string>{"7: NB Socket read error 10054 (connection aborted by remote host)"});
}

TEST_F(TcpLoopback, ReadTimesOut) {
  tcp_set_timeout(conn, 400);
  char buffer[16];
  DWORD start = GetTickCount();
  EXPECT_EQ(transports.read(conn, buffer, sizeof buffer, 0), 0);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 400u);
  EXPECT_LT(elapsed, 4000u);
  EXPECT_EQ(lines_after_connect(), std::vector<std::string>{"8: NB Socket read timeout"});
}

TEST_F(TcpLoopback, PrintfAndLargeWritesArriveWhole) {
  EXPECT_EQ(tcp_printf(conn, "200 OK, '%s' logged in.\r\n", "bob"), 26);
  EXPECT_EQ(peer.receive(26), "200 OK, 'bob' logged in.\r\n");
  // More than the socket buffers hold: partial sends and waits for room.
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  std::string received;
  std::thread reader([&] { received = peer.receive(big.size(), 10000); });
  EXPECT_EQ(transports.write(conn, big.data(), static_cast<int32_t>(big.size())), static_cast<int32_t>(big.size()));
  reader.join();
  EXPECT_TRUE(received == big) << received.size() << " bytes arrived";
}

TEST_F(TcpLoopback, PeerAddressAndClose) {
  char text[16];
  EXPECT_EQ(tcp_peer_address(conn, text), htonl(INADDR_LOOPBACK));
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(tcp_close(conn), 0);
  EXPECT_TRUE(peer.sees_end());
  std::vector<std::string> lines = lines_after_connect();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(wraps_ctime_text(lines[0], "--- Connection closed normally at ", ". ---")) << lines[0];
  EXPECT_EQ(lines[1], "");
  tcp_free(conn);
  conn = nullptr;
}

class TcpLoopbackConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(winsock_setup(), 1);
    ASSERT_EQ(winsock_acquire(), 1);
  }
  void TearDown() override {
    winsock_release(0);
    reset_library_state();
  }
  TranscriptDir dir;
};

TEST_F(TcpLoopbackConnect, RefusedUnknownAndMalformedHosts) {
  int closed_port = 0;
  {
    Peer gone;  // a port that was just free: nobody listens on it now
    closed_port = gone.port();
  }
  struct row {
    const char *host;
    int port;
    std::vector<std::string> lines;  // any one of them
  };
  const row rows[] = {
      {"127.0.0.1", closed_port,
       {"15: Peer connect failure", "5: Connect failed, 10061 (connection refused by remote host)"}},
      {"no-such-host.invalid", 25, {"2: Bad address \"no-such-host.invalid\""}},
      {"127.0.0.1.5", 25, {"1: Bad address \"127.0.0.1.5\""}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.host);
    std::string file = std::to_string(r.port) + r.host + ".log";
    tcp_conn *conn = create_with_transcript(dir, file, 0, 0, 3000);
    EXPECT_EQ(tcp_connect(r.host, r.port, conn), -1);
    std::vector<std::string> lines = dir.lines(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), lines[2]), r.lines.end()) << lines[2];
    tcp_free(conn);
  }
}

TEST_F(TcpLoopbackConnect, LocalHostName) {
  char own[256] = {};
  ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
  char buffer[256];
  ASSERT_EQ(local_host_name(buffer, sizeof buffer), buffer);
  // A numeric name comes back as an address literal, in brackets.
  const std::string name = own;
  const bool numeric = name.find_first_not_of("0123456789.") == std::string::npos;
  const std::string shown(buffer);
  if (numeric)
    EXPECT_TRUE(shown.size() == name.size() + 2 && shown.front() == '[' && shown.back() == ']' &&
                shown.compare(1, name.size(), name) == 0)
        << shown;
  else
    EXPECT_EQ(shown, name);
}

}  // namespace
