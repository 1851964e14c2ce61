// From a Winsock SOCKET value to the system descriptor behind it.
#include <sys/stat.h>

#include <climits>

#include "wsock_internal.h"

int wsock_descriptor(SOCKET s) {
  if (!wsock_require_started()) return -1;
  if (s > static_cast<SOCKET>(INT_MAX)) {
    wsock_fail(WSAENOTSOCK);
    return -1;
  }
  // Checked every time: a descriptor of a file must never be closed or
  // switched by a sockets call made with a stale or wrong value.
  const int fd = static_cast<int>(s);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
    wsock_fail(WSAENOTSOCK);
    return -1;
  }
  return fd;
}
