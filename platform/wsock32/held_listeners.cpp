// The bound sockets a privileged parent left to the library; see
// held_listeners.h.
#include "held_listeners.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct held_socket {
  int fd;
  ino_t inode;
  sockaddr_in address;
};

int socket_option(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// Read once, at the first use; never changed afterwards, so it is read
// without a lock.
const std::vector<held_socket> &held_sockets() {
  static std::vector<held_socket> held;
  static std::once_flag read;
  std::call_once(read, [] {
    const char *list = std::getenv("WSOCK32_LISTEN_FDS");
    while (list && *list) {
      char *end = nullptr;
      const long fd = std::strtol(list, &end, 10);
      if (end == list) break;
      list = *end == ',' ? end + 1 : end;
      held_socket socket{static_cast<int>(fd), 0, {}};
      socklen_t length = sizeof socket.address;
      struct stat status {};
      if (fd < 0 || fd > 65535 || fstat(socket.fd, &status) != 0 || !S_ISSOCK(status.st_mode) ||
          socket_option(socket.fd, SO_TYPE) != SOCK_STREAM ||
          getsockname(socket.fd, reinterpret_cast<sockaddr *>(&socket.address), &length) != 0 ||
          socket.address.sin_family != AF_INET || socket.address.sin_port == 0)
        continue;
      socket.inode = status.st_ino;
      held.push_back(socket);
    }
  });
  return held;
}

}  // namespace

int wsock_held_listener_bind(int fd, const sockaddr_in &address) {
  for (const held_socket &held : held_sockets()) {
    if (held.address.sin_port != address.sin_port || held.address.sin_addr.s_addr != address.sin_addr.s_addr)
      continue;
    // Only a stream socket takes the held one's place, and only while no
    // other socket of the caller's listens on it: otherwise the system's
    // own bind gives the usual answer.
    if (socket_option(fd, SO_TYPE) != SOCK_STREAM || socket_option(held.fd, SO_ACCEPTCONN) != 0)
      return 0;
    // The blocking mode belongs to the open socket, which is now shared:
    // give it the caller's.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || dup3(held.fd, fd, O_CLOEXEC) != fd) return -1;
    const int shared = fcntl(fd, F_GETFL);
    if (shared != -1) fcntl(fd, F_SETFL, (shared & ~O_NONBLOCK) | (flags & O_NONBLOCK));
    return 1;
  }
  return 0;
}

void wsock_held_listener_closing(int fd, ino_t inode) {
  for (const held_socket &held : held_sockets())
    if (held.inode == inode) {
      // On a listening socket this ends listening (pending connects are
      // reset) and leaves the port bound.
      shutdown(fd, SHUT_RD);
      return;
    }
}
