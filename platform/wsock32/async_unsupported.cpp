// The message-driven entries. This stand-in has no window messages to
// deliver through, so both refuse with WSAEOPNOTSUPP.
#include "entries.h"
#include "wsock_internal.h"

int WINAPI wsock_WSAAsyncSelect(SOCKET s, HWND, u_int, long) {
  if (wsock_descriptor(s) < 0) return SOCKET_ERROR;
  return wsock_fail(WSAEOPNOTSUPP);
}

HANDLE WINAPI wsock_WSAAsyncGetHostByName(HWND, u_int, const char *, char *, int) {
  if (!wsock_require_started()) return nullptr;
  wsock_fail(WSAEOPNOTSUPP);
  return nullptr;
}
