// Winsock's 16-byte IPv4 address record and the system's sockaddr_in.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "wsock_internal.h"

namespace {
// Converts IPv4 addresses between the two layouts through a local record and memcpy, so the
// caller's buffer needs no alignment. Ports and addresses are copied without swapping bytes.
// wsock_address_out does not check the room itself; wsock_address_room answers that beforehand.
constexpr int record_length = static_cast<int>(sizeof(winsock_sockaddr_in));
}

// Answers 1 on success; on 0 the error is set and out is untouched.
int wsock_address_in(const winsock_sockaddr *address, int length, sockaddr_in *out) {
  if (!address || length < record_length) {
    wsock_fail(WSAEFAULT);
    return 0;
  }
  winsock_sockaddr_in record;
  std::memcpy(&record, address, sizeof record);
  if (record.sin_family != WS_AF_INET) {
    wsock_fail(WSAEAFNOSUPPORT);
    return 0;
  }
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = record.sin_port;
  out->sin_addr.s_addr = record.sin_addr.s_addr;
  return 1;
}

int wsock_address_room(const winsock_sockaddr *address, const int *length) {
  // A null address means the caller wants none, so length is not looked at.
  if (!address) return 1;
  if (!length || *length < record_length) {
    wsock_fail(WSAEFAULT);
    return 0;
  }
  return 1;
}

void wsock_address_out(const sockaddr_in &in, winsock_sockaddr *address, int *length) {
  if (!address) return;
  winsock_sockaddr_in record{};
  record.sin_family = WS_AF_INET;
  record.sin_port = in.sin_port;
  record.sin_addr.s_addr = in.sin_addr.s_addr;
  std::memcpy(address, &record, sizeof record);
  if (length) *length = record_length;
}
