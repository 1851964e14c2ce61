/*
 * Opens loopback connections and reads from them against deadlines on the steady clock. What
 * read_line receives beyond its line stays in pending_, which the next read_line or read_all hands
 * out before it turns to the socket. The free functions probe a port with a single connection
 * attempt, or occupy it with a listening socket that the caller must close.
 */
#include "support/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace halvern_test {
namespace {

// Makes one attempt on a fresh socket and answers its descriptor, or -1 with the socket closed
// again.
int connect_once(int port, const std::string &source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    // The port in from stays 0, so the kernel picks a free one and only the address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

using clock = std::chrono::steady_clock;

// Never answers below 0, since poll takes a negative timeout as waiting without end.
int remaining_ms(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TcpClient::TcpClient(int port, int wait_ms, const std::string &source) {
  auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  // The attempt comes before the look at the clock, so wait_ms 0 still tries once.
  while ((fd_ = connect_once(port, source)) < 0 && clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TcpClient::~TcpClient() { close(); }

// Resetting fd_ makes a second call, such as the destructor's after an explicit close, do nothing.
void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TcpClient::send(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string TcpClient::read_line(int wait_ms) {
  auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // Buffered text is searched before any wait: after "a\nb\n" arrives in one piece, the first
    // call answers "a\n" and the second "b\n" without touching the socket.
    size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf + 1);
      pending_.erase(0, lf + 1);
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    int left = remaining_ms(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  // On a timeout, an error or the peer's close, the partial line is handed out and pending_ is
  // left empty.
  std::string rest;
  rest.swap(pending_);
  return rest;
}

std::string TcpClient::read_all(int wait_ms) {
  auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  std::string all;
  all.swap(pending_);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int left = remaining_ms(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

bool TcpClient::closed_by_peer(int wait_ms) {
  // Bytes not yet handed out count as not closed, whatever the socket's state.
  if (!pending_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  char c;
  // MSG_PEEK leaves a waiting byte in place for the next read.
  return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

bool port_accepts(int port) {
  int fd = connect_once(port, "");
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int listen_on_port(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // As a server binds: a connection of the port's last listener still in
  // TIME_WAIT (one the test itself opened, say) does not keep it free.
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 5) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace halvern_test
