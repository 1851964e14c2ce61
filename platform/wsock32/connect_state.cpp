// The outcome of each non-blocking connect, kept until the caller has seen it.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "wsock_internal.h"

namespace {
struct connect_record {
  ino_t inode;  // tells a reused descriptor number from the socket that connected
  wsock_connect_status status;
  int wsa_error;
};

std::mutex records_lock;
std::unordered_map<int, connect_record> records;

ino_t inode_of(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// Completion without waiting: writable, or an error or hang-up reported.
int connect_finished(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP));
}
}  // namespace

void wsock_connect_pending(int fd) {
  std::lock_guard guard(records_lock);
  records[fd] = connect_record{inode_of(fd), wsock_connect_status::pending, 0};
}

void wsock_connect_forget(int fd) {
  std::lock_guard guard(records_lock);
  records.erase(fd);
}

wsock_connect_status wsock_connect_check(int fd, int *wsa_error) {
  std::lock_guard guard(records_lock);
  auto found = records.find(fd);
  if (found == records.end()) return wsock_connect_status::none;
  connect_record &record = found->second;
  if (record.inode != inode_of(fd)) {  // the socket went away without closesocket
    records.erase(found);
    return wsock_connect_status::none;
  }
  if (record.status == wsock_connect_status::pending) {
    if (!connect_finished(fd)) return wsock_connect_status::pending;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      records.erase(found);
      return wsock_connect_status::connected;
    }
    record.status = wsock_connect_status::failed;
    record.wsa_error = wsock_error_from_errno(error);
  }
  if (wsa_error) *wsa_error = record.wsa_error;
  return record.status;
}
