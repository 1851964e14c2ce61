// The sockets this library handed out, with the outcome of each
// non-blocking connect kept until the caller has seen it.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "held_listeners.h"
#include "wsock_internal.h"

namespace {
using clock_type = std::chrono::steady_clock;

struct socket_record {
  ino_t inode;  // tells a reused descriptor number from the socket recorded under it
  wsock_connect_status connect;
  int wsa_error;
  bool reset;                        // the peer reset the connection
  bool receive_shut;                 // shutdown of the receiving side was asked for
  clock_type::time_point linger_end;  // of a close held up by lingering; zero while none is
};

// Made once and never destroyed: a session thread may still close its
// socket while the process exits, after static destructors have begun.
std::mutex &table_lock = *new std::mutex;
std::unordered_map<int, socket_record> &table = *new std::unordered_map<int, socket_record>;
// Records whose connect is not none. Only outbound connects make any, so
// the servers' many selects can skip the lock (and its convoy) entirely.
std::atomic<int> connect_records{0};
// Records with the receiving side shut down: every recv asks, so it skips
// the lock while there are none.
std::atomic<int> receive_shut_records{0};

void set_connect(socket_record &record, wsock_connect_status status) {
  if ((record.connect == wsock_connect_status::none) != (status == wsock_connect_status::none))
    connect_records.fetch_add(status == wsock_connect_status::none ? -1 : 1);
  record.connect = status;
}

void set_receive_shut(socket_record &record, bool shut) {
  if (record.receive_shut != shut) receive_shut_records.fetch_add(shut ? 1 : -1);
  record.receive_shut = shut;
}

void erase_record(std::unordered_map<int, socket_record>::iterator at) {
  set_connect(at->second, wsock_connect_status::none);
  set_receive_shut(at->second, false);
  table.erase(at);
}

socket_record fresh_record(ino_t inode) { return socket_record{inode, wsock_connect_status::none, 0, false, false, {}}; }

ino_t socket_inode(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) ? status.st_ino : 0;
}

// Completion without waiting: writable, or an error or hang-up reported.
int connect_finished(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP));
}

// The record of fd, or null when there is none or it belongs to a socket
// that went away without closesocket (the stale record is dropped).
socket_record *current_record(int fd) {
  auto found = table.find(fd);
  if (found == table.end()) return nullptr;
  if (found->second.inode != socket_inode(fd)) {
    erase_record(found);
    return nullptr;
  }
  return &found->second;
}

socket_record &record_for(int fd) {
  if (socket_record *known = current_record(fd)) return *known;
  return table[fd] = fresh_record(socket_inode(fd));
}
}  // namespace

void wsock_socket_opened(int fd) {
  const ino_t inode = socket_inode(fd);  // outside the lock: a system call
  std::lock_guard guard(table_lock);
  auto found = table.find(fd);
  if (found != table.end()) erase_record(found);
  table[fd] = fresh_record(inode);
}

int wsock_socket_close(int fd) {
  const ino_t inode = socket_inode(fd);  // outside the lock: a system call
  {
    std::lock_guard guard(table_lock);
    // With its record gone, a last WSACleanup on another thread no longer
    // closes this descriptor: the close below is the only one.
    if (auto found = table.find(fd); found != table.end()) erase_record(found);
  }
  if (inode == 0) return wsock_fail(WSAENOTSOCK);
  wsock_held_listener_closing(fd, inode);
  // The close itself (which may take a while for a TCP socket) runs
  // unlocked. Linux releases the descriptor even when close reports EINTR;
  // retrying could close a descriptor that another thread has just been
  // given.
  if (::close(fd) != 0 && errno != EINTR) return wsock_fail_errno(errno);
  return 0;
}

void wsock_close_all_sockets() {
  std::lock_guard guard(table_lock);
  for (const auto &[fd, record] : table)
    if (record.inode != 0 && record.inode == socket_inode(fd)) {
      wsock_held_listener_closing(fd, record.inode);
      ::close(fd);
    }
  table.clear();
  connect_records.store(0);
  receive_shut_records.store(0);
}

void wsock_connect_pending(int fd) {
  std::lock_guard guard(table_lock);
  socket_record &record = record_for(fd);
  set_connect(record, wsock_connect_status::pending);
  record.wsa_error = 0;
}

void wsock_connect_forget(int fd) {
  std::lock_guard guard(table_lock);
  if (socket_record *record = current_record(fd)) set_connect(*record, wsock_connect_status::none);
}

wsock_connect_status wsock_connect_check(int fd, int *wsa_error) {
  if (connect_records.load() == 0) return wsock_connect_status::none;
  std::lock_guard guard(table_lock);
  socket_record *record = current_record(fd);
  if (!record || record->connect == wsock_connect_status::none) return wsock_connect_status::none;
  if (record->connect == wsock_connect_status::pending) {
    if (!connect_finished(fd)) return wsock_connect_status::pending;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      set_connect(*record, wsock_connect_status::none);
      return wsock_connect_status::connected;
    }
    set_connect(*record, wsock_connect_status::failed);
    record->wsa_error = wsock_error_from_errno(error);
  }
  if (wsa_error) *wsa_error = record->wsa_error;
  return record->connect;
}

void wsock_note_reset(int fd) {
  std::lock_guard guard(table_lock);
  record_for(fd).reset = true;
}

int wsock_was_reset(int fd) {
  std::lock_guard guard(table_lock);
  const socket_record *record = current_record(fd);
  return record && record->reset;
}

void wsock_note_receive_shut(int fd) {
  std::lock_guard guard(table_lock);
  set_receive_shut(record_for(fd), true);
}

int wsock_receive_is_shut(int fd) {
  if (receive_shut_records.load() == 0) return 0;
  std::lock_guard guard(table_lock);
  const socket_record *record = current_record(fd);
  return record && record->receive_shut;
}

int wsock_linger_holds_close(int fd, int seconds) {
  const auto now = clock_type::now();
  std::lock_guard guard(table_lock);
  socket_record *record = current_record(fd);
  if (!record) return 0;
  if (record->linger_end == clock_type::time_point{}) record->linger_end = now + std::chrono::seconds(seconds);
  return now < record->linger_end;
}
