// Receiving and sending data.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "entries.h"
#include "wsock_internal.h"

namespace {
constexpr int receive_flags = WS_MSG_OOB | WS_MSG_PEEK;
constexpr int send_flags = WS_MSG_OOB | WS_MSG_DONTROUTE;

// Winsock's flag bits have the system's values; only the known ones pass.
int system_flags(int flags, int allowed) {
  if (flags & ~allowed) return -1;
  return (flags & WS_MSG_OOB ? MSG_OOB : 0) | (flags & WS_MSG_PEEK ? MSG_PEEK : 0) |
         (flags & WS_MSG_DONTROUTE ? MSG_DONTROUTE : 0);
}

// The checks every transfer makes before it touches the socket: the
// descriptor (-1 with the error set when it fails), a usable buffer and
// known flags.
int transfer_descriptor(SOCKET s, const char *buffer, int length, int flags, int allowed, int *system) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return -1;
  if (length < 0 || (!buffer && length > 0)) {
    wsock_fail(WSAEFAULT);
    return -1;
  }
  *system = system_flags(flags, allowed);
  if (*system < 0) {
    wsock_fail(WSAEOPNOTSUPP);
    return -1;
  }
  return fd;
}

// After a reset the system reads 0, as at an orderly close; Winsock goes
// on reporting the reset.
int receive_result(int fd, ssize_t count, int length) {
  if (count < 0) {
    if (errno == ECONNRESET) wsock_note_reset(fd);
    return wsock_fail_errno(errno);
  }
  if (count == 0 && length > 0 && wsock_was_reset(fd)) return wsock_fail(WSAECONNRESET);
  return static_cast<int>(count);
}

// The system says EPIPE both for a socket whose sending side was shut down
// and for one that never was (or is no longer) connected, and also for one
// whose reset it has reported once; Winsock tells the three apart.
int send_failure(int fd, int error_number) {
  if (error_number == ECONNRESET) wsock_note_reset(fd);
  if (error_number != EPIPE) return wsock_fail_errno(error_number);
  if (wsock_was_reset(fd)) return wsock_fail(WSAECONNRESET);
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return wsock_fail(WSAENOTCONN);
  return wsock_fail(WSAESHUTDOWN);
}
}  // namespace

int WINAPI wsock_recv(SOCKET s, char *buffer, int length, int flags) {
  return wsock_recvfrom(s, buffer, length, flags, nullptr, nullptr);
}

int WINAPI wsock_recvfrom(SOCKET s, char *buffer, int length, int flags, winsock_sockaddr *from,
                          int *from_length) {
  int system = 0;
  const int fd = transfer_descriptor(s, buffer, length, flags, receive_flags, &system);
  if (fd < 0) return SOCKET_ERROR;
  if (!wsock_address_room(from, from_length)) return SOCKET_ERROR;
  if (wsock_receive_is_shut(fd)) {
    wsock_reset_if_unread(fd);  // data that came after the shutdown
    return wsock_fail(WSAESHUTDOWN);
  }
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  ssize_t count;
  do count = ::recvfrom(fd, buffer, static_cast<size_t>(length), system, reinterpret_cast<sockaddr *>(&peer),
                        &peer_length);
  while (count < 0 && errno == EINTR);
  // A stream socket reports no sender; the caller's record is then left alone.
  if (count >= 0 && peer_length >= sizeof peer && peer.sin_family == AF_INET)
    wsock_address_out(peer, from, from_length);
  return receive_result(fd, count, length);
}

int WINAPI wsock_send(SOCKET s, const char *data, int length, int flags) {
  return wsock_sendto(s, data, length, flags, nullptr, 0);
}

// A peer that has gone away gives an error code, never SIGPIPE.
int WINAPI wsock_sendto(SOCKET s, const char *data, int length, int flags, const winsock_sockaddr *to,
                        int to_length) {
  int system = 0;
  const int fd = transfer_descriptor(s, data, length, flags, send_flags, &system);
  if (fd < 0) return SOCKET_ERROR;
  sockaddr_in target{};
  const bool addressed = to != nullptr;
  if (addressed && !wsock_address_in(to, to_length, &target)) return SOCKET_ERROR;
  if (wsock_receive_is_shut(fd)) wsock_reset_if_unread(fd);  // data that came after the shutdown
  ssize_t count;
  do count = ::sendto(fd, data, static_cast<size_t>(length), system | MSG_NOSIGNAL,
                      addressed ? reinterpret_cast<const sockaddr *>(&target) : nullptr,
                      addressed ? sizeof target : 0);
  while (count < 0 && errno == EINTR);
  return count < 0 ? send_failure(fd, errno) : static_cast<int>(count);
}
