#include "platform/posix/fd_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {
// One step's outcome: n bytes moved, or an errno (EINTR already retried).
struct step {
  size_t moved;
  int error;
};

template <typename Call>
step retried(Call call) {
  for (;;) {
    const ssize_t n = call();
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

// Writes size bytes from data in as many steps as it takes; put(at, n,
// done) writes at most n bytes from at, done bytes having gone before.
template <typename Put>
int write_whole(const void *data, size_t size, Put put) {
  const char *at = static_cast<const char *>(data);
  size_t done_so_far = 0;
  while (done_so_far < size) {
    const step done = retried([&] { return put(at + done_so_far, size - done_so_far, done_so_far); });
    if (done.error) return done.error;
    if (done.moved == 0) return EIO;
    done_so_far += done.moved;
  }
  return 0;
}
}  // namespace

int fd_write_all(int fd, const void *data, size_t size) {
  return write_whole(data, size, [fd](const char *at, size_t n, size_t) { return ::write(fd, at, n); });
}

int fd_pwrite_all(int fd, const void *data, size_t size, off_t offset) {
  return write_whole(data, size, [fd, offset](const char *at, size_t n, size_t done) {
    return ::pwrite(fd, at, n, offset + static_cast<off_t>(done));
  });
}

int fd_send_all(int fd, const void *data, size_t size) {
  return write_whole(data, size, [fd](const char *at, size_t n, size_t) { return ::send(fd, at, n, MSG_NOSIGNAL); });
}

int fd_read_full(int fd, void *data, size_t size, size_t *got) {
  char *at = static_cast<char *>(data);
  *got = 0;
  while (*got < size) {
    const step done = retried([&] { return ::read(fd, at + *got, size - *got); });
    if (done.error) return done.error;
    if (done.moved == 0) break;
    *got += done.moved;
  }
  return 0;
}
