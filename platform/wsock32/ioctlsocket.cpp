// ioctlsocket: blocking mode and the count of bytes waiting.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

#include "entries.h"
#include "wsock_internal.h"

namespace {
int set_non_blocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return wsock_fail_errno(errno);
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(fd, F_SETFL, wanted) == -1) return wsock_fail_errno(errno);
  return 0;
}

int bytes_waiting(int fd, u_long *argument) {
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0) return wsock_fail_errno(errno);
  *argument = static_cast<u_long>(count);
  return 0;
}
}  // namespace

int WINAPI wsock_ioctlsocket(SOCKET s, long command, u_long *argument) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (!argument) return wsock_fail(WSAEFAULT);
  // Commands are 32-bit values; compare them so, whichever way the caller's long was widened.
  const auto code = static_cast<uint32_t>(command);
  if (code == static_cast<uint32_t>(WS_FIONBIO)) return set_non_blocking(fd, *argument != 0);
  if (code == static_cast<uint32_t>(WS_FIONREAD)) return bytes_waiting(fd, argument);
  return wsock_fail(WSAEINVAL);
}
