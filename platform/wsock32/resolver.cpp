// gethostbyname over getaddrinfo (IPv4 only), and gethostname.
#include <netdb.h>
#include <strings.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "entries.h"
#include "wsock_internal.h"

namespace {
constexpr int name_room = 256;    // a host name is at most 255 characters
constexpr int most_addresses = 35;  // as many as Winsock's own host records carry

// The record gethostbyname answers, one per thread, valid until that
// thread's next call. Fixed storage only, so a thread's end frees nothing.
struct host_record {
  winsock_hostent entry;
  char name[name_room];
  char *aliases[1];
  char *address_list[most_addresses + 1];
  char addresses[most_addresses][4];
};

thread_local host_record answer;

bool ends_with_ignoring_case(const char *text, size_t length, const char *suffix) {
  const size_t suffix_length = std::strlen(suffix);
  if (length < suffix_length) return false;
  return strncasecmp(text + length - suffix_length, suffix, suffix_length) == 0;
}

// Names under the reserved "invalid" domain never exist; no resolver is asked.
bool is_reserved_invalid(const char *name) {
  size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '.') --length;  // the root dot
  return (length == 7 && strncasecmp(name, "invalid", 7) == 0) || ends_with_ignoring_case(name, length, ".invalid");
}

void copy_name(char *to, const char *from) {
  const size_t length = strnlen(from, name_room - 1);  // cut to 255 characters
  std::memcpy(to, from, length);
  to[length] = '\0';
}

winsock_hostent *fill_answer(const char *asked, const addrinfo *found) {
  host_record &r = answer;
  copy_name(r.name, found->ai_canonname ? found->ai_canonname : asked);
  r.aliases[0] = nullptr;
  int count = 0;
  for (const addrinfo *a = found; a && count < most_addresses; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
    bool seen = false;
    for (int i = 0; i < count && !seen; ++i) seen = std::memcmp(r.addresses[i], &in->sin_addr, 4) == 0;
    if (seen) continue;
    std::memcpy(r.addresses[count], &in->sin_addr, 4);
    r.address_list[count] = r.addresses[count];
    ++count;
  }
  r.address_list[count] = nullptr;
  r.entry = winsock_hostent{r.name, r.aliases, WS_AF_INET, 4, r.address_list};
  return count ? &r.entry : nullptr;
}

int local_name(char *buffer, size_t size) {
  if (::gethostname(buffer, size) != 0) return wsock_fail_errno(errno);
  buffer[size - 1] = '\0';
  return 0;
}
}  // namespace

// A null or empty name asks for the local host, by the name gethostname gives.
winsock_hostent *WINAPI wsock_gethostbyname(const char *name) {
  if (!wsock_require_started()) return nullptr;
  char local[name_room + 1];
  if (!name || !*name) {
    if (local_name(local, sizeof local) != 0) return nullptr;
    name = local;
  }
  if (std::strlen(name) >= name_room || is_reserved_invalid(name)) {
    wsock_fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  hints.ai_flags = AI_CANONNAME;
  addrinfo *found = nullptr;
  const int result = getaddrinfo(name, nullptr, &hints, &found);
  if (result != 0) {
    wsock_fail(wsock_error_from_resolver(result, errno));
    return nullptr;
  }
  winsock_hostent *entry = fill_answer(name, found);
  freeaddrinfo(found);
  if (!entry) wsock_fail(WSANO_DATA);
  return entry;
}

// 10014 when the name and its terminating zero do not fit in length bytes.
int WINAPI wsock_gethostname(char *name, int length) {
  if (!wsock_require_started()) return SOCKET_ERROR;
  if (!name || length <= 0) return wsock_fail(WSAEFAULT);
  char local[name_room + 1];
  if (local_name(local, sizeof local) != 0) return SOCKET_ERROR;
  const size_t needed = std::strlen(local) + 1;
  if (needed > static_cast<size_t>(length)) return wsock_fail(WSAEFAULT);
  std::memcpy(name, local, needed);
  return 0;
}
