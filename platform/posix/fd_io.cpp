#include "platform/posix/fd_io.h"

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
}  // namespace

int fd_write_all(int fd, const void *data, size_t size) {
  const char *at = static_cast<const char *>(data);
  while (size > 0) {
    const step done = retried([&] { return ::write(fd, at, size); });
    if (done.error) return done.error;
    if (done.moved == 0) return EIO;
    at += done.moved;
    size -= done.moved;
  }
  return 0;
}

int fd_pwrite_all(int fd, const void *data, size_t size, off_t offset) {
  const char *at = static_cast<const char *>(data);
  while (size > 0) {
    const step done = retried([&] { return ::pwrite(fd, at, size, offset); });
    if (done.error) return done.error;
    if (done.moved == 0) return EIO;
    at += done.moved;
    size -= done.moved;
    offset += static_cast<off_t>(done.moved);
  }
  return 0;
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
