// setsockopt and getsockopt: Winsock's levels, option numbers and value
// layouts translated to the system's.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "entries.h"
#include "wsock_internal.h"

namespace {
// Translates socket options through one table. find_rule turns a Winsock level and name into a
// row; the row's system numbers go to setsockopt or getsockopt, and its kind picks the value
// layout in set_value and get_value. Both entry points check the socket first, then the option,
// then the caller's buffer, so the earliest fault decides the error. The helper that meets a
// failure sets the thread's error, and SOCKET_ERROR is passed up unchanged.
enum class value_kind {
  boolean,      // BOOL in, BOOL out
  integer,      // int both ways
  linger,       // winsock_linger (two u_short) against the system's linger
  dont_linger,  // BOOL: nonzero turns lingering off, keeping the linger time
  error,        // the pending error as a Winsock code; read only
};

// With settable false, setsockopt answers WSAENOPROTOOPT before it looks at the value; getsockopt
// ignores the flag.
struct option_rule {
  int level;  // Winsock's
  int name;
  int system_level;
  int system_name;
  value_kind kind;
  bool settable;
};

// find_rule takes the first match, so a level and name pair may appear once only. The linger and
// dont_linger rows share SO_LINGER: setting one changes what the other reads.
constexpr option_rule option_rules[] = {
    {WS_SOL_SOCKET, WS_SO_ACCEPTCONN, SOL_SOCKET, SO_ACCEPTCONN, value_kind::boolean, false},
    {WS_SOL_SOCKET, WS_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR, value_kind::boolean, true},
    {WS_SOL_SOCKET, WS_SO_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE, value_kind::boolean, true},
    {WS_SOL_SOCKET, WS_SO_DONTROUTE, SOL_SOCKET, SO_DONTROUTE, value_kind::boolean, true},
    {WS_SOL_SOCKET, WS_SO_BROADCAST, SOL_SOCKET, SO_BROADCAST, value_kind::boolean, true},
    {WS_SOL_SOCKET, WS_SO_LINGER, SOL_SOCKET, SO_LINGER, value_kind::linger, true},
    {WS_SOL_SOCKET, WS_SO_DONTLINGER, SOL_SOCKET, SO_LINGER, value_kind::dont_linger, true},
    {WS_SOL_SOCKET, WS_SO_OOBINLINE, SOL_SOCKET, SO_OOBINLINE, value_kind::boolean, true},
    {WS_SOL_SOCKET, WS_SO_SNDBUF, SOL_SOCKET, SO_SNDBUF, value_kind::integer, true},
    {WS_SOL_SOCKET, WS_SO_RCVBUF, SOL_SOCKET, SO_RCVBUF, value_kind::integer, true},
    {WS_SOL_SOCKET, WS_SO_ERROR, SOL_SOCKET, SO_ERROR, value_kind::error, false},
    {WS_SOL_SOCKET, WS_SO_TYPE, SOL_SOCKET, SO_TYPE, value_kind::integer, false},
    {WS_IPPROTO_TCP, WS_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY, value_kind::boolean, true},
};

// Both the least length accepted from a caller and the length getsockopt reports back.
constexpr int value_size(value_kind kind) {
  return kind == value_kind::linger ? static_cast<int>(sizeof(winsock_linger)) : static_cast<int>(sizeof(int));
}

// The rule for (level, name), or null with the error set: 10022 for a level
// Winsock does not know, 10042 for an unknown option of a known level.
const option_rule *find_rule(int level, int name) {
  bool level_known = false;
  for (const option_rule &rule : option_rules) {
    if (rule.level != level) continue;
    level_known = true;
    if (rule.name == name) return &rule;
  }
  wsock_fail(level_known ? WSAENOPROTOOPT : WSAEINVAL);
  return nullptr;
}

int system_set(int fd, const option_rule &rule, const void *value, socklen_t size) {
  if (setsockopt(fd, rule.system_level, rule.system_name, value, size) != 0) return wsock_fail_errno(errno);
  return 0;
}

// The length the system writes back stays in this by-value copy, so callers pass a zeroed object
// of the exact system type.
int system_get(int fd, const option_rule &rule, void *value, socklen_t size) {
  if (getsockopt(fd, rule.system_level, rule.system_name, value, &size) != 0) return wsock_fail_errno(errno);
  return 0;
}

// Copied because a char pointer need not be aligned for an int. The caller has already checked the
// length.
int read_int(const char *value) {
  int number;
  std::memcpy(&number, value, sizeof number);
  return number;
}

int set_value(int fd, const option_rule &rule, const char *value) {
  switch (rule.kind) {
    case value_kind::boolean: {
      // Any nonzero BOOL becomes 1, so 2 or -1 also switches the option on.
      const int on = read_int(value) != 0;
      return system_set(fd, rule, &on, sizeof on);
    }
    case value_kind::integer: {
      const int number = read_int(value);
      return system_set(fd, rule, &number, sizeof number);
    }
    case value_kind::linger: {
      winsock_linger in;
      std::memcpy(&in, value, sizeof in);
      const linger out{in.l_onoff != 0, in.l_linger};
      return system_set(fd, rule, &out, sizeof out);
    }
    case value_kind::dont_linger: {
      // Read first so that l_linger survives: with {1, 30} in force, a value of 1 writes {0, 30}
      // and a value of 0 writes {1, 30}.
      linger current{};
      if (system_get(fd, rule, &current, sizeof current) != 0) return SOCKET_ERROR;
      current.l_onoff = read_int(value) == 0;
      return system_set(fd, rule, &current, sizeof current);
    }
    case value_kind::error: break;
  }
  return wsock_fail(WSAENOPROTOOPT);
}

// Answers 0 when the query itself worked, with the socket's error in code. A failed connect is
// answered from its record, because wsock_connect_check has already read SO_ERROR and that read
// clears it; the record keeps giving the same code.
int pending_error(int fd, int *code) {
  int connect_error = 0;
  if (wsock_connect_check(fd, &connect_error) == wsock_connect_status::failed) {
    *code = connect_error;
    return 0;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return wsock_fail_errno(errno);
  if (error == ECONNRESET) wsock_note_reset(fd);  // read here, the system reports it to no transfer
  *code = wsock_error_from_errno(error);
  return 0;
}

// Writes value_size(rule.kind) bytes to value, and only on success; the caller has checked the
// room.
int get_value(int fd, const option_rule &rule, char *value) {
  switch (rule.kind) {
    case value_kind::boolean:
    case value_kind::integer: {
      int number = 0;
      if (system_get(fd, rule, &number, sizeof number) != 0) return SOCKET_ERROR;
      if (rule.kind == value_kind::boolean) number = number != 0;
      std::memcpy(value, &number, sizeof number);
      return 0;
    }
    case value_kind::linger:
    case value_kind::dont_linger: {
      linger current{};
      if (system_get(fd, rule, &current, sizeof current) != 0) return SOCKET_ERROR;
      if (rule.kind == value_kind::dont_linger) {
        // The inverse of the linger switch: lingering off reads as 1.
        const int off = current.l_onoff == 0;
        std::memcpy(value, &off, sizeof off);
        return 0;
      }
      // The time is capped because u_short would wrap: 70000 seconds gives 65535 here, where a
      // bare cast would give 4464.
      const winsock_linger out{static_cast<u_short>(current.l_onoff != 0),
                               static_cast<u_short>(current.l_linger > 0xFFFF ? 0xFFFF : current.l_linger)};
      std::memcpy(value, &out, sizeof out);
      return 0;
    }
    case value_kind::error: {
      int code = 0;
      if (pending_error(fd, &code) != 0) return SOCKET_ERROR;
      std::memcpy(value, &code, sizeof code);
      return 0;
    }
  }
  return wsock_fail(WSAENOPROTOOPT);
}
}  // namespace

int WINAPI wsock_setsockopt(SOCKET s, int level, int name, const char *value, int length) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  const option_rule *rule = find_rule(level, name);
  if (!rule) return SOCKET_ERROR;
  if (!rule->settable) return wsock_fail(WSAENOPROTOOPT);
  // A longer buffer is accepted and its extra bytes are ignored.
  if (!value || length < value_size(rule->kind)) return wsock_fail(WSAEFAULT);
  return set_value(fd, *rule, value);
}

// The system reports SO_SNDBUF and SO_RCVBUF as it keeps them: twice the
// size asked for, for its own bookkeeping.
int WINAPI wsock_getsockopt(SOCKET s, int level, int name, char *value, int *length) {
  const int fd = wsock_descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  const option_rule *rule = find_rule(level, name);
  if (!rule) return SOCKET_ERROR;
  const int size = value_size(rule->kind);
  // Checked before the system is asked, so a buffer that is too small does not use up a pending
  // SO_ERROR.
  if (!value || !length || *length < size) return wsock_fail(WSAEFAULT);
  if (get_value(fd, *rule, value) != 0) return SOCKET_ERROR;
  *length = size;
  return 0;
}
