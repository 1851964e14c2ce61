// Dotted address text: inet_addr reads it, inet_ntoa writes it. Neither
// needs WSAStartup; neither sets an error (inet_addr has INADDR_NONE).
#include <array>
#include <cstdint>
#include <cstdio>

#include "entries.h"

namespace {
constexpr uint64_t no_part = ~0ull;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// One part in C notation: decimal, octal after a leading 0, hexadecimal
// after 0x. Advances text past it; no_part when it is not a number or
// exceeds 32 bits.
uint64_t read_part(const char *&text) {
  unsigned base = 10;
  if (text[0] < '0' || text[0] > '9') return no_part;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
    if (digit_value(*text) >= 16) return no_part;
  } else if (text[0] == '0') {
    base = 8;
  }
  uint64_t value = 0;
  for (int digit; (digit = digit_value(*text)) < 16; ++text) {
    if (static_cast<unsigned>(digit) >= base) return no_part;
    value = value * base + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull) return no_part;
  }
  return value;
}

// The address in host order from up to four parts; the last part fills
// the bytes the others leave (a.b.c: c is 16 bits; a.b: b is 24 bits).
uint64_t combine(const std::array<uint64_t, 4> &parts, int count) {
  const int last_bits = 8 * (5 - count);  // 32, 24, 16 or 8
  uint64_t address = 0;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xFF) return no_part;
    address |= parts[i] << (24 - 8 * i);
  }
  if (parts[count - 1] >= (1ull << last_bits)) return no_part;
  return address | parts[count - 1];
}
}  // namespace

u_long WINAPI wsock_inet_addr(const char *text) {
  if (!text || !*text) return WS_INADDR_NONE;
  std::array<uint64_t, 4> parts{};
  int count = 0;
  for (;;) {
    const uint64_t part = read_part(text);
    if (part == no_part) return WS_INADDR_NONE;
    parts[count++] = part;
    if (*text == '\0') break;
    if (*text != '.' || count == 4) return WS_INADDR_NONE;  // a stray character, or a fifth part
    ++text;
  }
  const uint64_t address = combine(parts, count);
  if (address == no_part) return WS_INADDR_NONE;
  return wsock_htonl(static_cast<u_long>(address));
}

// The text lives in storage of the calling thread until its next call.
char *WINAPI wsock_inet_ntoa(winsock_in_addr address) {
  thread_local char text[16];
  const u_long host = wsock_ntohl(address.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(host >> 24),
                static_cast<unsigned>((host >> 16) & 0xFF), static_cast<unsigned>((host >> 8) & 0xFF),
                static_cast<unsigned>(host & 0xFF));
  return text;
}
