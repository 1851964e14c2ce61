// The per-thread sockets error code. It is the thread's Win32 last error,
// as on Windows, so WSAGetLastError and GetLastError agree.
#include "entries.h"
#include "wsock_internal.h"

int WINAPI wsock_WSAGetLastError(void) { return static_cast<int>(GetLastError()); }

void WINAPI wsock_WSASetLastError(int code) { SetLastError(static_cast<DWORD>(code)); }

int wsock_fail(int code) {
  SetLastError(static_cast<DWORD>(code));
  return SOCKET_ERROR;
}

int wsock_fail_errno(int error_number) { return wsock_fail(wsock_error_from_errno(error_number)); }
