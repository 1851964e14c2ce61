// Address texts: telling a dotted number from a host name, and the local
// host's name.
#include <cstdio>
#include <cstring>

#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"

namespace {

constexpr int name_retry_limit = 25;
constexpr DWORD name_retry_pause_ms = 250;

bool only_digits_and_dots(const char *text) {
  for (const char *p = text; *p; ++p)
    if (*p != '.' && (*p < '0' || *p > '9')) return false;
  return true;
}

// gethostname into buffer, asked again while the network is not ready.
// The length given is the whole buffer: room for size - 1 characters and
// the terminator, as gethostname counts it.
void ask_host_name(char *buffer, int32_t size) {
  for (int retry = 0;; ++retry) {
    if (winsock.gethostname(buffer, size) == 0) {
      buffer[size - 1] = '\0';
      return;
    }
    buffer[0] = '\0';
    int32_t code = winsock_last_error();
    if ((code != WSAENETDOWN && code != WSAEINPROGRESS) || retry == name_retry_limit) return;
    Sleep(name_retry_pause_ms);
  }
}

// Turns the text into "[text]", cut to size - 1 characters.
void bracket_in_place(char *buffer, int32_t size) {
  size_t keep = static_cast<size_t>(size - 1);
  size_t inner = std::strlen(buffer);
  if (inner > keep - 1) inner = keep - 1;
  std::memmove(buffer + 1, buffer, inner);
  buffer[0] = '[';
  size_t total = inner + 1;
  if (total < keep) buffer[total++] = ']';
  buffer[total] = '\0';
}

}  // namespace

int32_t is_dotted_address(const char *text) {
  if (!text) return 0;
  int dots = 0;
  const char *p = text;
  for (; *p; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p < '0' || *p > '9')
      break;
  }
  return (*p == '\0' && dots >= 3) ? 1 : 0;
}

char *local_host_name(char *buffer, int32_t size) {
  if (!buffer || size < 2) return nullptr;
  buffer[0] = '\0';
  ask_host_name(buffer, size);
  if (buffer[0] == '\0') {
    winsock_hostent *entry = winsock.gethostbyname("");
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return nullptr;
    winsock_in_addr address;
    std::memcpy(&address.s_addr, entry->h_addr_list[0], sizeof address.s_addr);
    const char *dotted = winsock.inet_ntoa(address);
    if (!dotted) return nullptr;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", dotted);
  }
  if (only_digits_and_dots(buffer)) bracket_in_place(buffer, size);
  return buffer;
}
