/*
 * Answers two questions about a TCP port: whether this process listens on it now, and whether a
 * bind to it would work. The first is answered by collecting the inodes of listening sockets from
 * the kernel's tables and looking for one of them among the process's own descriptors. The second
 * binds a socket for a moment and passes the errno on, which can then be put into words.
 */
#include "host/listen_check.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr unsigned tcp_state_listen = 0x0A;

// Inodes of the sockets in a table that listen on port.
void listening_inodes(const char *table, unsigned port, std::set<unsigned long> *inodes) {
  FILE *file = std::fopen(table, "r");
  if (!file) return;
  char line[512];
  if (!std::fgets(line, sizeof line, file)) {  // the heading
    std::fclose(file);
    return;
  }
  while (std::fgets(line, sizeof line, file)) {
    // "  0: 00000000:006A 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 12345 ..."
    char local[64];
    unsigned state = 0;
    unsigned long inode = 0;
    // Starred fields are skipped and not counted, so 3 means that address, state and inode were
    // all read.
    if (std::sscanf(line, " %*d: %63s %*s %x %*s %*s %*s %*u %*d %lu", local, &state, &inode) != 3) continue;
    // The port is the hex number after the last colon: "00000000:006A" gives 0x6A, which is 106.
    const char *colon = std::strrchr(local, ':');
    if (colon && state == tcp_state_listen && std::strtoul(colon + 1, nullptr, 16) == port) inodes->insert(inode);
  }
  std::fclose(file);
}

}  // namespace

bool process_listens_on(unsigned port) {
  std::set<unsigned long> inodes;
  listening_inodes("/proc/self/net/tcp", port, &inodes);
  listening_inodes("/proc/self/net/tcp6", port, &inodes);
  if (inodes.empty()) return false;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (dirent *entry = readdir(dir)) {
    char target[64];
    // readlinkat writes no terminator, so a byte is kept free for it; "." and ".." aren't links
    // and fail here.
    ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    // The tables also list other processes' sockets; a descriptor with a listed inode proves that
    // this one is ours.
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

int listen_check_bind(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  int error = 0;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    error = errno;
  // errno was saved above because close may change it.
  close(fd);
  return error;
}

std::string listen_check_failure_text(const char *what, unsigned port, int error) {
  const std::string named = std::string(what) + " " + std::to_string(port);
  if (error == EADDRINUSE) return named + " is in use by another program";
  return "cannot bind " + named + ": " + std::strerror(error);
}
