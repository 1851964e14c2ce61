/*
 * Binds a Unix datagram socket, publishes its path in the environment that child processes
 * inherit, and reads the messages sent there with bounded waits.
 */
#include "support/notify_socket.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace halvern_test {

NotifySocket::NotifySocket(const std::string &path) {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
}

NotifySocket::~NotifySocket() {
  unsetenv("NOTIFY_SOCKET");
  close(fd_);
}

std::string NotifySocket::next(int wait_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return "";
  char buffer[512];
  // One recv takes one datagram, so two messages never run together; at most 512 bytes of each are
  // kept.
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

std::string NotifySocket::next_containing(const std::string &text, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // The time left is worked out anew each round, so that other messages do not prolong the wait:
    // with wait_ms 1000 and a miss after 300 ms, the next read waits at most 700.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return "";
    const std::string message = next(static_cast<int>(left));
    if (message.find(text) != std::string::npos) return message;
  }
}

}  // namespace halvern_test
