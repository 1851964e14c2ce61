// Creating, binding, listening, accepting, connecting, shutting down and
// closing sockets, and asking for their addresses.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "entries.h"
#include "held_listeners.h"
#include "wsock_internal.h"

namespace {
int system_socket_type(int type) {
  switch (type) {
    case WS_SOCK_STREAM: return SOCK_STREAM;
    case WS_SOCK_DGRAM: return SOCK_DGRAM;
    default: return -1;
  }
}

int system_shutdown_how(int how) {
  switch (how) {
    case WS_SD_RECEIVE: return SHUT_RD;
    case WS_SD_SEND: return SHUT_WR;
    case WS_SD_BOTH: return SHUT_RDWR;
    default: return -1;
  }
}

int is_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_NONBLOCK);
}

int is_bound(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  return getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sin_port != 0;
}

// A connected stream socket: Winsock refuses to connect it again, where the
// system answers 0 once more after a non-blocking connect has completed.
int is_connected_stream(int fd) {
  int type = 0;
  socklen_t type_length = sizeof type;
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_STREAM &&
         getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) == 0;
}

// A blocking connect interrupted by a signal goes on in the kernel; wait
// for it as Winsock's blocking connect would and answer its outcome.
int finish_interrupted_connect(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  while (poll(&entry, 1, -1) < 0)
    if (errno != EINTR) return wsock_fail_errno(errno);
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return wsock_fail_errno(errno);
  return error ? wsock_fail_errno(error) : 0;
}

// Winsock's close of a non-blocking socket with a linger time never
// waits: while data is still unsent it answers 10035 and leaves the socket
// open for another try, where the system's close would block for up to the
// whole linger time. Once the linger time has passed since the first try,
// the close resets the connection, as a blocking close does at the end of
// it. With nothing unsent the close goes ahead at once and its FIN is
// delivered in the background.
bool close_would_block(int fd) {
  linger current{};
  socklen_t size = sizeof current;
  if (!is_non_blocking(fd) || getsockopt(fd, SOL_SOCKET, SO_LINGER, &current, &size) != 0 || !current.l_onoff ||
      current.l_linger == 0)
    return false;
  int unsent = 0;  // not yet acknowledged by the peer, for TCP
  const bool pending = ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0;
  if (pending && wsock_linger_holds_close(fd, current.l_linger)) return true;
  const linger at_once{pending ? 1 : 0, 0};  // on with time 0: a reset
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  return false;
}

// Data received on a stream socket and not read.
bool unread_stream_data(int fd) {
  int type = 0;
  socklen_t type_length = sizeof type;
  int waiting = 0;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_STREAM &&
         ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

using name_query = int (*)(int, sockaddr *, socklen_t *);

int query_address(SOCKET s, winsock_sockaddr *address, int *length, name_query query) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (!address || !wsock_address_room(address, length)) return wsock_fail(WSAEFAULT);
  sockaddr_in in{};
  socklen_t in_length = sizeof in;
  if (query(fd, reinterpret_cast<sockaddr *>(&in), &in_length) != 0) return wsock_fail_errno(errno);
  wsock_address_out(in, address, length);
  return 0;
}
}  // namespace

SOCKET WINAPI wsock_socket(int family, int type, int protocol) {
  if (!wsock_require_started()) return INVALID_SOCKET;
  if (family != WS_AF_INET) {
    wsock_fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  const int system_type = system_socket_type(type);
  if (system_type < 0) {
    wsock_fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  // Close-on-exec: a socket of the mail host must not leak into programs it starts.
  const int fd = ::socket(AF_INET, system_type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    wsock_fail_errno(errno);
    return INVALID_SOCKET;
  }
  wsock_socket_opened(fd);
  return static_cast<SOCKET>(fd);
}

int WINAPI wsock_bind(SOCKET s, const winsock_sockaddr *address, int length) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  sockaddr_in in{};
  if (!wsock_address_in(address, length, &in)) return SOCKET_ERROR;
  if (const int held = is_bound(fd) ? 0 : wsock_held_listener_bind(fd, in)) {
    if (held < 0) return wsock_fail_errno(errno);
    wsock_socket_opened(fd);  // the descriptor now names the held socket
    return 0;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) return wsock_fail_errno(errno);
  return 0;
}

int WINAPI wsock_listen(SOCKET s, int backlog) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  // Winsock refuses to listen on an unbound socket; the system would bind it silently.
  if (!is_bound(fd)) return wsock_fail(WSAEINVAL);
  if (::listen(fd, backlog) != 0) return wsock_fail_errno(errno);
  return 0;
}

SOCKET WINAPI wsock_accept(SOCKET s, winsock_sockaddr *address, int *length) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return INVALID_SOCKET;
  if (!wsock_address_room(address, length)) return INVALID_SOCKET;
  // As on Windows, the accepted socket takes the listening socket's blocking mode.
  const int flags = SOCK_CLOEXEC | (is_non_blocking(fd) ? SOCK_NONBLOCK : 0);
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  int accepted;
  do accepted = ::accept4(fd, reinterpret_cast<sockaddr *>(&peer), &peer_length, flags);
  while (accepted < 0 && errno == EINTR);
  if (accepted < 0) {
    wsock_fail_errno(errno);
    return INVALID_SOCKET;
  }
  wsock_socket_opened(accepted);
  wsock_address_out(peer, address, length);
  return static_cast<SOCKET>(accepted);
}

int WINAPI wsock_connect(SOCKET s, const winsock_sockaddr *address, int length) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  sockaddr_in in{};
  if (!wsock_address_in(address, length, &in)) return SOCKET_ERROR;
  if (is_connected_stream(fd)) return wsock_fail(WSAEISCONN);
  wsock_connect_forget(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) == 0) return 0;
  const int error = errno;
  if (error == EINPROGRESS || error == EALREADY) wsock_connect_pending(fd);
  if (error == EINTR && !is_non_blocking(fd)) return finish_interrupted_connect(fd);
  return wsock_fail_errno(error);
}

int wsock_reset_if_unread(int fd) {
  if (!unread_stream_data(fd)) return 0;
  // A connect to AF_UNSPEC drops a TCP connection with a reset and leaves
  // the descriptor open and unconnected.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  if (::connect(fd, &unspecified, sizeof unspecified) != 0) return 0;
  wsock_note_reset(fd);
  return 1;
}

// Shutting the receiving side down with data waiting resets the connection
// instead of shutting it down: the peer sees the reset, not an orderly
// end first.
int WINAPI wsock_shutdown(SOCKET s, int how) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  const int system_how = system_shutdown_how(how);
  if (system_how < 0) return wsock_fail(WSAEINVAL);
  const bool receiving = system_how != SHUT_WR;
  if (!(receiving && wsock_reset_if_unread(fd)) && ::shutdown(fd, system_how) != 0) return wsock_fail_errno(errno);
  if (receiving) wsock_note_receive_shut(fd);
  return 0;
}

int WINAPI wsock_closesocket(SOCKET s) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (close_would_block(fd)) return wsock_fail(WSAEWOULDBLOCK);
  return wsock_socket_close(fd);
}

int WINAPI wsock_getpeername(SOCKET s, winsock_sockaddr *address, int *length) {
  return query_address(s, address, length, ::getpeername);
}

int WINAPI wsock_getsockname(SOCKET s, winsock_sockaddr *address, int *length) {
  return query_address(s, address, length, ::getsockname);
}
