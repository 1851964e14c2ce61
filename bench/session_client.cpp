#include "session_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using clock_type = std::chrono::steady_clock;

// Connects within timeout_ms (a full accept queue drops handshakes, and a
// blocking connect would then wait for minutes); answers a blocking socket.
int connect_loopback(int port, int timeout_ms, const std::string &source = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    connected = ::poll(&p, 1, timeout_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0;
  }
  if (!connected || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads one line (up to and including LF) into line, keeping what follows
// it in pending. False on close, error or time-out.
bool read_line(int fd, std::string &pending, std::string &line, int timeout_ms) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

bool send_all(int fd, const std::string &text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

session_result run_session(int port, const std::vector<script_step> &steps, int step_timeout_ms,
                           const std::string &source) {
  session_result result;
  const auto start = clock_type::now();
  const int fd = connect_loopback(port, step_timeout_ms, source);
  if (fd < 0) {
    result.failure = "connect failed";
    return result;
  }
  std::string pending;
  std::string line;
  result.ok = true;
  for (const script_step &step : steps) {
    if (!step.send.empty() && !send_all(fd, step.send)) {
      result.ok = false;
      result.failure = "send failed before " + step.expect;
      break;
    }
    if (step.expect.empty()) continue;
    if (!read_line(fd, pending, line, step_timeout_ms)) {
      result.ok = false;
      result.failure = "no reply, expected " + step.expect;
      break;
    }
    if (line != step.expect) {
      result.ok = false;
      result.failure = "got " + line + " expected " + step.expect;
      break;
    }
  }
  result.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  ::close(fd);
  return result;
}

int open_idle_connection(int port, const std::string &greeting, int timeout_ms) {
  const int fd = connect_loopback(port, timeout_ms);
  if (fd < 0) return -1;
  std::string pending;
  std::string line;
  if (!read_line(fd, pending, line, timeout_ms) || line != greeting) {
    ::close(fd);
    return -1;
  }
  return fd;
}
