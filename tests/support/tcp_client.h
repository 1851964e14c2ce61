// A plain TCP client for protocol tests: connect to loopback, send bytes,
// read lines, all with bounded waits.
#pragma once

#include <string>

namespace halvern_test {

class TcpClient {
 public:
  // Connects to 127.0.0.1:port, retrying for up to wait_ms while the
  // server comes up (0: one attempt). With a source address (another
  // loopback address such as 127.0.0.2) the client connects from there.
  explicit TcpClient(int port = 106, int wait_ms = 5000, const std::string &source = "");
  ~TcpClient();
  TcpClient(const TcpClient &) = delete;
  TcpClient &operator=(const TcpClient &) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string &bytes);
  // The next line with its line end; "" when nothing came within wait_ms
  // or the peer closed first (a partial line is answered as it is).
  std::string read_line(int wait_ms = 5000);
  // Everything until the peer closes (or wait_ms passes).
  std::string read_all(int wait_ms = 5000);
  // True when the peer has closed (read answers 0 or a reset) within wait_ms.
  bool closed_by_peer(int wait_ms = 5000);
  void close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string pending_;
};

// True while something accepts connections on 127.0.0.1:port.
bool port_accepts(int port);

// A socket of the test's own listening on port (all addresses, with
// SO_REUSEADDR as a server sets it), so that the port is taken; its
// descriptor, or -1.
int listen_on_port(int port);

}  // namespace halvern_test
