// WSAStartup and WSACleanup, counted per process, and the blocking-hook
// entry that this stand-in has nothing to cancel for.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "entries.h"
#include "wsock_internal.h"

namespace {
constexpr WORD supported_version = 0x0101;  // 1.1: low byte major, high byte minor
constexpr char description[] = "HalvernW Sockets 1.1 over Linux";
constexpr char system_status[] = "Running";
constexpr unsigned short largest_udp_datagram = 65507;  // IPv4 limit of a UDP payload

std::atomic<int> start_count{0};

int requested_below_supported(WORD version) {
  const int major = version & 0xFF;
  const int minor = (version >> 8) & 0xFF;
  return major < 1 || (major == 1 && minor < 1);
}

unsigned short socket_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0xFFFF;
  return static_cast<unsigned short>(std::min<rlim_t>(limit.rlim_cur, 0xFFFF));
}

void fill_startup_data(LPWSADATA data) {
  std::memset(data, 0, sizeof *data);
  data->wVersion = supported_version;
  data->wHighVersion = supported_version;
  std::memcpy(data->szDescription, description, sizeof description);
  std::memcpy(data->szSystemStatus, system_status, sizeof system_status);
  data->iMaxSockets = socket_limit();
  data->iMaxUdpDg = largest_udp_datagram;
  data->lpVendorInfo = nullptr;
}
}  // namespace

// WSAStartup answers its error code (WSAGetLastError is not meant for it);
// the thread's code is set alike. A request above 1.1 is granted 1.1, as
// Winsock does; the caller reads wVersion.
int WINAPI wsock_WSAStartup(WORD version, LPWSADATA data) {
  if (requested_below_supported(version)) {
    if (data) fill_startup_data(data);
    wsock_fail(WSAVERNOTSUPPORTED);
    return WSAVERNOTSUPPORTED;
  }
  if (!data) {
    wsock_fail(WSAEFAULT);
    return WSAEFAULT;
  }
  fill_startup_data(data);
  start_count.fetch_add(1);
  // A caller that loops on WSACleanup until 10093 must not stop on a stale code.
  SetLastError(0);
  return 0;
}

// The clean-up that ends the last start-up closes the sockets still open,
// as Winsock does; a listening socket left open by its owner goes away here.
int WINAPI wsock_WSACleanup(void) {
  int count = start_count.load();
  do {
    if (count <= 0) return wsock_fail(WSANOTINITIALISED);
  } while (!start_count.compare_exchange_weak(count, count - 1));
  if (count == 1) wsock_close_all_sockets();
  SetLastError(0);
  return 0;
}

// Winsock 1.1 cancels a blocking call that a blocking hook interrupted.
// This stand-in blocks in the kernel and installs no hooks, so no call is
// ever cancellable: the answer is Winsock's "no blocking call in progress",
// SOCKET_ERROR with WSAEINVAL.
int WINAPI wsock_WSACancelBlockingCall(void) {
  if (!wsock_require_started()) return SOCKET_ERROR;
  return wsock_fail(WSAEINVAL);
}

int wsock_require_started() {
  if (start_count.load() > 0) return 1;
  wsock_fail(WSANOTINITIALISED);
  return 0;
}
