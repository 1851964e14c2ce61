// Host and network byte order. These need no WSAStartup and set no error.
#include <bit>
#include <cstdint>

#include "entries.h"

namespace {
// Converts 32-bit and 16-bit values between host and network order, swapping bytes only on a
// little-endian host: 0x01020304 becomes 0x04030201.
constexpr uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
// The shift works on int, so the cast must drop the excess: 0x1234 gives 0x123412, then 0x3412.
constexpr uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr bool host_is_network_order = std::endian::native == std::endian::big;
}  // namespace

u_long WINAPI wsock_htonl(u_long value) { return host_is_network_order ? value : swap32(value); }
u_short WINAPI wsock_htons(u_short value) { return host_is_network_order ? value : swap16(value); }
// Swapping twice restores the value, so one function serves both directions.
u_long WINAPI wsock_ntohl(u_long value) { return wsock_htonl(value); }
u_short WINAPI wsock_ntohs(u_short value) { return wsock_htons(value); }
