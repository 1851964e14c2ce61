// Low-level handles with the Windows flag values. A handle is a Linux
// file descriptor. Handles opened without CRT_O_BINARY are text handles,
// as with the Windows default mode: crt_read turns CR LF into LF and
// crt_write writes LF as CR LF. Sharing flags are accepted and ignored:
// Linux has no share modes.
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "crt_internal.h"
#include "kernel_internal.h"
#include "text_mode.h"

namespace {

// Read state of each open text handle.
struct handle_table {
  std::mutex lock;
  std::map<int, std::shared_ptr<hwin32::text_reader>> text;
};

handle_table &handles() {
  static handle_table *t = new handle_table;  // outlives every thread
  return *t;
}

std::shared_ptr<hwin32::text_reader> text_state(int handle) {
  handle_table &t = handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.text.find(handle);
  return it == t.text.end() ? nullptr : it->second;
}

void forget(int handle) {
  handle_table &t = handles();
  std::lock_guard<std::mutex> guard(t.lock);
  t.text.erase(handle);
}

int host_open_flags(int flags) {
  int out = 0;
  switch (flags & (CRT_O_WRONLY | CRT_O_RDWR)) {
    case CRT_O_WRONLY: out = O_WRONLY; break;
    case CRT_O_RDWR: out = O_RDWR; break;
    default: out = O_RDONLY; break;
  }
  if (flags & CRT_O_APPEND) out |= O_APPEND;
  if (flags & CRT_O_CREAT) out |= O_CREAT;
  if (flags & CRT_O_TRUNC) out |= O_TRUNC;
  if (flags & CRT_O_EXCL) out |= O_EXCL;
  return out | O_CLOEXEC;
}

}  // namespace

WIN32_API int crt_sopen(const char *path, int flags, int, int mode) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) {
    errno = path ? ENOENT : EINVAL;
    return -1;
  }
  // The permission mode only decides whether a new file is writable.
  mode_t permissions = (mode & CRT_S_IWRITE) ? 0666 : 0444;
  int fd = open(host.c_str(), host_open_flags(flags), permissions);
  if (fd < 0) return -1;
  if (!(flags & CRT_O_BINARY)) {
    auto reader = std::make_shared<hwin32::text_reader>();
    reader->fd = fd;
    handle_table &t = handles();
    std::lock_guard<std::mutex> guard(t.lock);
    t.text[fd] = reader;
  }
  return fd;
}

WIN32_API int crt_open(const char *path, int flags, int mode) { return crt_sopen(path, flags, CRT_SH_DENYNO, mode); }

WIN32_API int crt_close(int handle) {
  if (handle < 0) {
    errno = EBADF;
    return -1;
  }
  forget(handle);
  return close(handle) == 0 ? 0 : -1;
}

WIN32_API int crt_read(int handle, void *buffer, unsigned int count) {
  if (handle < 0 || !buffer) {
    errno = handle < 0 ? EBADF : EINVAL;
    return -1;
  }
  if (std::shared_ptr<hwin32::text_reader> reader = text_state(handle))
    return static_cast<int>(hwin32::text_read(*reader, static_cast<char *>(buffer), count));
  ssize_t n;
  do {
    n = read(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

WIN32_API int crt_write(int handle, const void *buffer, unsigned int count) {
  if (handle < 0 || !buffer) {
    errno = handle < 0 ? EBADF : EINVAL;
    return -1;
  }
  const char *data = static_cast<const char *>(buffer);
  if (text_state(handle)) return static_cast<int>(hwin32::text_write(handle, data, count));
  return hwin32::write_whole(handle, data, count) ? static_cast<int>(count) : -1;
}

WIN32_API int crt_commit(int handle) {
  if (handle < 0) {
    errno = EBADF;
    return -1;
  }
  // Writes go straight to the descriptor (text handles translate without
  // holding anything back), so the system's copy is all there is to sync.
  return fsync(handle) == 0 ? 0 : -1;
}

WIN32_API FILE *crt_fdopen(int handle, const char *mode) {
  hwin32::stream_mode parsed;
  if (handle < 0 || !hwin32::parse_stream_mode(mode, parsed)) {
    if (handle < 0) errno = EBADF;
    return nullptr;
  }
  FILE *stream = hwin32::stream_over(handle, parsed);
  // The stream owns the handle from now on and keeps its own read state.
  if (stream) forget(handle);
  return stream;
}
