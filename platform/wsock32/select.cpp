// select over poll(): any descriptor value, Winsock's sets rewritten in
// place, a failed non-blocking connect reported as an exception and never
// as writable, and a stream socket that never connected never ready.
#include <poll.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>

#include "entries.h"
#include "wsock_internal.h"

namespace {
enum set_index { readable_set, writable_set, exceptional_set, set_count };
constexpr size_t most_entries = set_count * WINSOCK_FD_SETSIZE;
constexpr short requested_events[set_count] = {POLLIN, POLLOUT, POLLPRI};

struct watched {
  int fd;
  short requested;  // from the sets the socket is in
  short revents;
  bool settled;  // reported an error or hang-up that cannot make it ready: not polled again
  wsock_connect_status connect;
};

struct watch_list {
  std::array<watched, most_entries> items;
  size_t count = 0;

  watched *find(int fd) {
    for (size_t i = 0; i < count; ++i)
      if (items[i].fd == fd) return &items[i];
    return nullptr;
  }
  watched &entry_for(int fd) {
    if (watched *w = find(fd)) return *w;
    items[count] = watched{fd, 0, 0, false, wsock_connect_status::none};
    return items[count++];
  }
};

bool connect_blocks_transfer(const watched &w) {
  return w.connect == wsock_connect_status::pending || w.connect == wsock_connect_status::failed;
}

bool ready_in(const watched &w, int set) {
  switch (set) {
    case readable_set: return !connect_blocks_transfer(w) && (w.revents & (POLLIN | POLLHUP | POLLERR));
    case writable_set: return !connect_blocks_transfer(w) && (w.revents & (POLLOUT | POLLHUP | POLLERR));
    default: return w.connect == wsock_connect_status::failed || (w.revents & POLLPRI);
  }
}

bool ready_anywhere(const watched &w) {
  for (int set = 0; set < set_count; ++set)
    if ((w.requested & requested_events[set]) && ready_in(w, set)) return true;
  return false;
}

// The system reports a stream socket that never connected as hung up and
// writable; Winsock reports it as neither. A connection that has ended is
// hung up too, but its end of input is readable, which a probe for input
// alone shows even when the caller asked only for writing.
bool never_connected(int fd, short revents) {
  if (!(revents & POLLHUP) || (revents & (POLLIN | POLLERR))) return false;
  pollfd probe{fd, POLLIN, 0};
  return poll(&probe, 1, 0) == 1 && !(probe.revents & (POLLIN | POLLERR));
}

using clock_type = std::chrono::steady_clock;

// The wait of one select call: a deadline, or none for a null time-out.
struct wait_limit {
  bool forever;
  clock_type::time_point deadline;

  // Milliseconds left for poll (0 when the time is up, -1 for no limit).
  int left_ms() const {
    if (forever) return -1;
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return rest <= 0 ? 0 : rest > INT_MAX ? INT_MAX : static_cast<int>(rest);
  }
};

wait_limit limit_of(const winsock_timeval *timeout) {
  if (!timeout) return {true, {}};
  const auto wait = std::chrono::seconds(timeout->tv_sec) + std::chrono::microseconds(timeout->tv_usec);
  return {false, clock_type::now() + wait};
}

// One poll of the sockets that can still become ready. 1 when the call may
// answer now (something ready or the time up), 0 to poll again, -1 failed.
int poll_once(watch_list &list, const wait_limit &limit) {
  std::array<pollfd, most_entries> polled;
  bool answer_now = false;
  for (size_t i = 0; i < list.count; ++i) {
    watched &w = list.items[i];
    if (w.connect == wsock_connect_status::pending) w.connect = wsock_connect_check(w.fd, nullptr);
    if (ready_anywhere(w)) answer_now = true;
    // A failed connect stays failed and reports errors for ever: poll it no more.
    const bool skip = w.settled || w.connect == wsock_connect_status::failed;
    short events = w.requested;
    if (w.connect == wsock_connect_status::pending) events |= POLLOUT;  // to see the connect end
    polled[i] = pollfd{skip ? -1 : w.fd, events, 0};
  }
  int ready;
  do ready = poll(polled.data(), list.count, answer_now ? 0 : limit.left_ms());  // resumed after signals
  while (ready < 0 && errno == EINTR);
  if (ready < 0) return wsock_fail_errno(errno);

  for (size_t i = 0; i < list.count; ++i) {
    watched &w = list.items[i];
    if (polled[i].fd < 0) continue;
    w.revents = polled[i].revents;
    if (w.connect == wsock_connect_status::pending) w.connect = wsock_connect_check(w.fd, nullptr);
    if (w.connect == wsock_connect_status::none && never_connected(w.fd, w.revents)) {
      w.revents = 0;  // and it stays so: poll would report the hang-up at once every time
      w.settled = true;
      continue;
    }
    if (ready_anywhere(w)) answer_now = true;
    else if (w.revents & (POLLERR | POLLHUP | POLLNVAL) && w.connect != wsock_connect_status::pending)
      w.settled = true;
  }
  return answer_now || limit.left_ms() == 0 ? 1 : 0;
}

// Keeps the ready sockets of a set, in their order; answers how many.
int keep_ready(winsock_fd_set *set, int index, watch_list &list) {
  if (!set) return 0;
  u_int kept = 0;
  for (u_int i = 0; i < set->fd_count; ++i) {
    const SOCKET s = set->fd_array[i];
    const watched *w = list.find(static_cast<int>(s));
    if (w && ready_in(*w, index)) set->fd_array[kept++] = s;
  }
  set->fd_count = kept;
  return static_cast<int>(kept);
}
}  // namespace

int WINAPI wsock_select(int, winsock_fd_set *readable, winsock_fd_set *writable, winsock_fd_set *exceptional,
                        const winsock_timeval *timeout) {
  if (!wsock_require_started()) return SOCKET_ERROR;
  winsock_fd_set *sets[set_count] = {readable, writable, exceptional};
  u_int total = 0;
  for (auto *set : sets) {
    if (!set) continue;
    if (set->fd_count > WINSOCK_FD_SETSIZE) return wsock_fail(WSAEINVAL);
    total += set->fd_count;
  }
  if (total == 0) return wsock_fail(WSAEINVAL);
  if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return wsock_fail(WSAEINVAL);

  watch_list list;
  for (int k = 0; k < set_count; ++k) {
    if (!sets[k]) continue;
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      const int fd = wsock_descriptor(sets[k]->fd_array[i]);
      if (fd < 0) return SOCKET_ERROR;
      list.entry_for(fd).requested |= requested_events[k];
    }
  }
  for (size_t i = 0; i < list.count; ++i) list.items[i].connect = wsock_connect_check(list.items[i].fd, nullptr);

  const wait_limit limit = limit_of(timeout);
  int state;
  while ((state = poll_once(list, limit)) == 0) {
  }
  if (state < 0) return SOCKET_ERROR;
  return keep_ready(readable, readable_set, list) + keep_ready(writable, writable_set, list) +
         keep_ready(exceptional, exceptional_set, list);
}
