// crt_fopen, crt_fdopen and crt_fcommit: buffered streams with Windows paths and
// Windows text mode. A text stream is a stdio cookie stream over the
// descriptor that translates on the way in and out; a binary stream is a
// plain stdio stream.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <unistd.h>

#include "crt_internal.h"
#include "kernel_internal.h"
#include "text_mode.h"

namespace {

// The cookie of a text stream: its read state and the stream it serves.
struct text_cookie {
  hwin32::text_reader reader;
  FILE *stream = nullptr;
};

// The descriptor under each open text stream, which fileno cannot tell for
// a cookie stream; crt_fcommit needs it.
struct text_stream_table {
  std::mutex lock;
  std::map<FILE *, int> descriptors;
};

text_stream_table &text_streams() {
  static text_stream_table *t = new text_stream_table;  // outlives every thread
  return *t;
}

// The descriptor of a stream, or -1 when it has none.
int stream_descriptor(FILE *stream) {
  {
    text_stream_table &t = text_streams();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.descriptors.find(stream);
    if (it != t.descriptors.end()) return it->second;
  }
  return fileno(stream);
}

hwin32::text_reader &reader_of(void *cookie) { return static_cast<text_cookie *>(cookie)->reader; }

ssize_t cookie_read(void *cookie, char *buffer, size_t size) { return hwin32::text_read(reader_of(cookie), buffer, size); }

ssize_t cookie_write(void *cookie, const char *buffer, size_t size) {
  ssize_t n = hwin32::text_write(reader_of(cookie).fd, buffer, size);
  // A cookie write answers 0 for an error.
  return n < 0 ? 0 : n;
}

int cookie_seek(void *cookie, off64_t *offset, int whence) {
  hwin32::text_reader *reader = &reader_of(cookie);
  off64_t target = *offset;
  if (whence == SEEK_CUR) {
    // Bytes read ahead are not yet consumed: the position the caller sees
    // is that many bytes before the descriptor's.
    off64_t ahead = static_cast<off64_t>(reader->raw_len - reader->raw_pos) + (reader->pending_cr ? 1 : 0);
    off64_t here = lseek64(reader->fd, 0, SEEK_CUR);
    if (here < 0) return -1;
    target = here - ahead + *offset;
    whence = SEEK_SET;
  }
  off64_t result = lseek64(reader->fd, target, whence);
  if (result < 0) return -1;
  hwin32::text_reader_discard(*reader);
  *offset = result;
  return 0;
}

int cookie_close(void *cookie) {
  auto *text = static_cast<text_cookie *>(cookie);
  {
    // Before stdio frees the FILE, whose address a new stream may reuse.
    text_stream_table &t = text_streams();
    std::lock_guard<std::mutex> guard(t.lock);
    t.descriptors.erase(text->stream);
  }
  int rc = close(text->reader.fd);
  delete text;
  return rc;
}

}  // namespace

namespace hwin32 {

bool parse_stream_mode(const char *mode, stream_mode &out) {
  out = stream_mode();
  if (!mode || !*mode) {
    errno = EINVAL;
    return false;
  }
  bool plus = false, binary = false, text = false, exclusive = false;
  for (const char *p = mode + 1; *p; ++p) {
    switch (*p) {
      case '+': plus = true; break;
      case 'b': binary = true; break;
      case 't': text = true; break;
      case 'x': exclusive = true; break;
      // Commit, no-commit, caching hints, temporary, inheritance: no
      // meaning here.
      case 'c': case 'n': case 'N': case 'S': case 'R': case 'T': case 'D': case ' ': break;
      case ',': p += std::strlen(p) - 1; break;  // ",ccs=..." encodings are not supported; ignored
      default: errno = EINVAL; return false;
    }
  }
  if (binary && text) {
    errno = EINVAL;
    return false;
  }
  out.text = !binary;
  switch (mode[0]) {
    case 'r':
      out.open_flags = plus ? O_RDWR : O_RDONLY;
      out.stdio = plus ? "r+" : "r";
      break;
    case 'w':
      out.open_flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0);
      out.stdio = plus ? "w+" : "w";
      break;
    case 'a':
      out.open_flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      out.stdio = plus ? "a+" : "a";
      break;
    default: errno = EINVAL; return false;
  }
  return true;
}

FILE *stream_over(int fd, const stream_mode &mode) {
  if (!mode.text) return fdopen(fd, mode.stdio);
  auto *text = new (std::nothrow) text_cookie;
  if (!text) {
    errno = ENOMEM;
    return nullptr;
  }
  text->reader.fd = fd;
  cookie_io_functions_t io = {cookie_read, cookie_write, cookie_seek, cookie_close};
  FILE *stream = fopencookie(text, mode.stdio, io);
  if (!stream) {
    delete text;
    return nullptr;
  }
  text->stream = stream;
  text_stream_table &t = text_streams();
  std::lock_guard<std::mutex> guard(t.lock);
  t.descriptors[stream] = fd;
  return stream;
}

}  // namespace hwin32

WIN32_API FILE *crt_fopen(const char *path, const char *mode) {
  hwin32::stream_mode parsed;
  std::string host;
  if (!path || !hwin32::parse_stream_mode(mode, parsed) || !hwin32::host_path(path, host)) {
    if (!path) errno = EINVAL;
    return nullptr;
  }
  int fd = open(host.c_str(), parsed.open_flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE *stream = hwin32::stream_over(fd, parsed);
  if (!stream) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

WIN32_API int crt_fcommit(FILE *stream) {
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  if (fflush(stream) != 0) return -1;
  int fd = stream_descriptor(stream);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  return fsync(fd) == 0 ? 0 : -1;
}
