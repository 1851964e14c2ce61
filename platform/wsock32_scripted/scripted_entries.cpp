// The sockets entries of the scripted library: each takes its next step
// (or its quiet default), sets the thread's last error on failure and
// records the call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "script_state.h"
#include "scripted_entries.h"
#include "win32.h"

namespace {

constexpr int no_detail = -1;
constexpr int longest_select_wait_ms = 1000;

// An entry's own copy of a step, which it may adjust before finish records and returns it.
struct outcome {
  int result;
  int error;
  std::string data;
};

// The next step of the ordinal, or the default answer.
outcome next(int ordinal, int default_result, int default_error) {
  script_step step;
  if (script_take(ordinal, &step)) return {step.result, step.error, step.data};
  return {default_result, default_error, {}};
}

// Sets the last error when the answer is the failure value, and records.
int finish(int ordinal, const outcome &o, bool failed, int detail = no_detail, int sets = 0) {
  // A step's error counts only on failure. A successful call records 0 and leaves the thread's
  // last error as it was.
  int error = failed ? o.error : 0;
  if (failed) script_set_last_error(error);
  script_record({ordinal, o.result, error, detail, sets, GetTickCount()});
  return o.result;
}

// The common case: an integer answer that fails as SOCKET_ERROR.
int plain(int ordinal, int default_result, int default_error, int detail = no_detail) {
  outcome o = next(ordinal, default_result, default_error);
  return finish(ordinal, o, o.result == SOCKET_ERROR, detail);
}

void record_computed(int ordinal, int result) { script_record({ordinal, result, 0, no_detail, 0, GetTickCount()}); }

bool parse_dotted(const char *text, uint8_t parts[4]) {
  unsigned a, b, c, d;
  char tail;
  if (!text || std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  for (const char *p = text; *p; ++p)
    if (*p != '.' && (*p < '0' || *p > '9')) return false;
  parts[0] = static_cast<uint8_t>(a);
  parts[1] = static_cast<uint8_t>(b);
  parts[2] = static_cast<uint8_t>(c);
  parts[3] = static_cast<uint8_t>(d);
  return true;
}

// One host entry per thread, as the library's own answer buffer.
struct host_entry_storage {
  // The entry points into the other members of this same struct, so a thread's next successful
  // lookup overwrites the answer it was given before.
  winsock_hostent entry;
  char name[64];
  char address[4];
  char *addresses[2];
  char *aliases[1];
};
thread_local host_entry_storage host_storage;
thread_local char ntoa_text[16];

}  // namespace

SOCKET WINAPI scripted_accept(SOCKET, winsock_sockaddr *, int *) {
  outcome o = next(1, static_cast<int>(INVALID_SOCKET), WSAEWOULDBLOCK);
  return static_cast<SOCKET>(finish(1, o, static_cast<SOCKET>(o.result) == INVALID_SOCKET));
}

int WINAPI scripted_bind(SOCKET, const winsock_sockaddr *, int) { return plain(2, 0, 0); }
int WINAPI scripted_closesocket(SOCKET) { return plain(3, 0, 0); }
int WINAPI scripted_connect(SOCKET, const winsock_sockaddr *, int) { return plain(4, SOCKET_ERROR, WSAEWOULDBLOCK); }

int WINAPI scripted_getpeername(SOCKET, winsock_sockaddr *name, int *length) {
  outcome o = next(5, SOCKET_ERROR, WSAENOTCONN);
  if (o.result == 0 && name && length && *length >= static_cast<int>(sizeof(winsock_sockaddr_in))) {
    winsock_sockaddr_in peer{};
    peer.sin_family = WS_AF_INET;
    std::memcpy(&peer.sin_addr.s_addr, o.data.data(), std::min<size_t>(o.data.size(), 4));
    if (o.data.size() >= 6) std::memcpy(&peer.sin_port, o.data.data() + 4, 2);
    std::memcpy(name, &peer, sizeof peer);
    *length = sizeof peer;
  }
  return finish(5, o, o.result == SOCKET_ERROR);
}

u_long WINAPI scripted_htonl(u_long value) {
  record_computed(8, 0);
  // Swaps unconditionally, which is right for a little-endian host.
  return __builtin_bswap32(value);
}

u_short WINAPI scripted_htons(u_short value) {
  record_computed(9, 0);
  return __builtin_bswap16(value);
}

u_long WINAPI scripted_inet_addr(const char *text) {
  uint8_t parts[4];
  u_long address = WS_INADDR_NONE;
  if (parse_dotted(text, parts)) std::memcpy(&address, parts, 4);
  record_computed(10, address == WS_INADDR_NONE ? 0 : 1);
  return address;
}

char *WINAPI scripted_inet_ntoa(winsock_in_addr address) {
  uint8_t parts[4];
  std::memcpy(parts, &address.s_addr, 4);
  std::snprintf(ntoa_text, sizeof ntoa_text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  record_computed(11, 1);
  return ntoa_text;
}

int WINAPI scripted_ioctlsocket(SOCKET, long, u_long *value) { return plain(12, 0, 0, value ? static_cast<int>(*value) : no_detail); }
int WINAPI scripted_listen(SOCKET, int) { return plain(13, 0, 0); }

int WINAPI scripted_recv(SOCKET, char *buffer, int length, int) {
  outcome o = next(16, SOCKET_ERROR, WSAEWOULDBLOCK);
  if (o.result > 0) {
    // Delivers the smallest of the scripted result, the caller's room and the step's data. With
    // result 10, length 4 and 6 bytes of data, 4 are copied and returned; the step is already off
    // the queue, so the other 2 are not offered again. A scripted 0 skips this and reads as an
    // orderly close.
    size_t n = std::min({static_cast<size_t>(o.result), static_cast<size_t>(std::max(length, 0)), o.data.size()});
    if (n) std::memcpy(buffer, o.data.data(), n);
    o.result = static_cast<int>(n);
  }
  return finish(16, o, o.result == SOCKET_ERROR, length);
}

int WINAPI scripted_recvfrom(SOCKET, char *, int, int, winsock_sockaddr *, int *) { return plain(17, SOCKET_ERROR, WSAEOPNOTSUPP); }

int WINAPI scripted_select(int, winsock_fd_set *readers, winsock_fd_set *writers, winsock_fd_set *errors,
                           const winsock_timeval *timeout) {
  // 2 s and 500000 us become 2500 ms; a null timeout, which means wait without limit, becomes -1.
  int wait_ms = timeout ? timeout->tv_sec * 1000 + timeout->tv_usec / 1000 : no_detail;
  int sets = (readers ? 1 : 0) | (writers ? 2 : 0) | (errors ? 4 : 0);
  outcome o = next(18, 0, 0);
  // A timeout really waits, so a polling caller does not spin, but for at most a second: 2500 ms
  // is recorded yet sleeps 1000. The script's lock is not held meanwhile. A positive result leaves
  // the sets untouched, so every socket the caller put in them reads as ready.
  if (o.result == 0) {
    int pause = wait_ms < 0 ? longest_select_wait_ms : std::min(wait_ms, longest_select_wait_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    for (winsock_fd_set *set : {readers, writers, errors})
      if (set) winsock_fd_zero(set);
  }
  return finish(18, o, o.result == SOCKET_ERROR, wait_ms, sets);
}

int WINAPI scripted_send(SOCKET, const char *data, int length, int) {
  outcome o = next(19, length, 0);
  if (o.result >= 0) {
    // Nothing beyond the caller's data may be taken: for a length of 10, a scripted 4 is a partial
    // send of 4 bytes and a scripted 20 becomes 10.
    o.result = std::min(o.result, std::max(length, 0));
    script_add_sent(data, o.result);
  }
  return finish(19, o, o.result == SOCKET_ERROR, length);
}

int WINAPI scripted_sendto(SOCKET, const char *, int, int, const winsock_sockaddr *, int) { return plain(20, SOCKET_ERROR, WSAEOPNOTSUPP); }
int WINAPI scripted_setsockopt(SOCKET, int, int, const char *, int) { return plain(21, 0, 0); }
int WINAPI scripted_shutdown(SOCKET, int how) { return plain(22, 0, 0, how); }

SOCKET WINAPI scripted_socket(int, int, int) {
  // Takes the step directly instead of through next, whose default would have to be worked out
  // first and would use up a handle even when a step is queued.
  script_step step;
  if (script_take(23, &step)) {
    outcome o{step.result, step.error, step.data};
    return static_cast<SOCKET>(finish(23, o, static_cast<SOCKET>(o.result) == INVALID_SOCKET));
  }
  outcome o{static_cast<int>(script_next_handle()), 0, {}};
  return static_cast<SOCKET>(finish(23, o, false));
}

winsock_hostent *WINAPI scripted_gethostbyname(const char *name) {
  outcome o = next(52, 0, WSAHOST_NOT_FOUND);
  if (o.result == 0) {
    finish(52, o, true);
    return nullptr;
  }
  host_entry_storage &s = host_storage;
  // Zeroing leaves a null in aliases[0] and addresses[1], which end the two lists.
  std::memset(&s, 0, sizeof s);
  std::snprintf(s.name, sizeof s.name, "%s", name ? name : "");
  std::memcpy(s.address, o.data.data(), std::min<size_t>(o.data.size(), 4));
  s.addresses[0] = s.address;
  s.entry = {s.name, s.aliases, WS_AF_INET, 4, s.addresses};
  finish(52, o, false);
  return &s.entry;
}

int WINAPI scripted_gethostname(char *buffer, int length) {
  outcome o = next(57, 0, 0);
  if (o.result == 0) {
    std::string name = o.data.empty() ? std::string("scripted-host") : o.data;
    // The terminator needs room too: "scripted-host" has 13 characters, so a length of 13 fails
    // and 14 succeeds.
    if (!buffer || length <= static_cast<int>(name.size())) {
      o.result = SOCKET_ERROR;
      o.error = WSAEFAULT;
    } else {
      std::memcpy(buffer, name.c_str(), name.size() + 1);
    }
  }
  return finish(57, o, o.result == SOCKET_ERROR, length);
}

int WINAPI scripted_WSAAsyncSelect(SOCKET, HWND, u_int, long) { return plain(101, SOCKET_ERROR, WSAEOPNOTSUPP); }

HANDLE WINAPI scripted_WSAAsyncGetHostByName(HWND, u_int, const char *, char *, int) {
  outcome o = next(103, 0, WSAEOPNOTSUPP);
  finish(103, o, o.result == 0);
  return nullptr;
}

// Neither recorded nor scripted, and reading the code does not clear it.
int WINAPI scripted_WSAGetLastError(void) { return script_last_error(); }
int WINAPI scripted_WSACancelBlockingCall(void) { return plain(113, 0, 0); }

int WINAPI scripted_WSAStartup(WORD, LPWSADATA data) {
  outcome o = next(115, 0, 0);
  if (o.result == 0) {
    if (data) {
      std::memset(data, 0, sizeof *data);
      data->wVersion = 0x0101;
      data->wHighVersion = 0x0101;
      std::snprintf(data->szDescription, sizeof data->szDescription, "%s",
                    o.data.empty() ? "Scripted sockets" : o.data.c_str());
      std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    }
    script_startup_begin();
  }
  // Recorded directly, not through finish, because the result is itself the error code and the
  // thread's last error is left alone.
  script_record({115, o.result, 0, no_detail, 0, GetTickCount()});
  return o.result;
}

int WINAPI scripted_WSACleanup(void) {
  script_step step;
  if (script_take(116, &step)) {
    outcome o{step.result, step.error, {}};
    // A scripted success ends a start-up as well, keeping script_startups in step; with none
    // running the count stays 0.
    if (o.result == 0) script_startup_end();
    return finish(116, o, o.result == SOCKET_ERROR);
  }
  bool ended = script_startup_end();
  // The error is filled in either way, but finish uses it only when no start-up was running.
  outcome o{ended ? 0 : SOCKET_ERROR, WSANOTINITIALISED, {}};
  return finish(116, o, !ended);
}
