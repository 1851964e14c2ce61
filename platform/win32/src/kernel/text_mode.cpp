/*
 * Translates between CR LF on a descriptor and LF in memory. Reading goes through the reader's raw
 * buffer, and pending_cr carries an undecided CR across buffer refills and calls. Writing keeps no
 * state between calls and expands into a stack chunk that write_whole empties.
 */
#include "text_mode.h"

#include "platform/posix/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace hwin32 {

ssize_t text_read(text_reader &reader, char *out, size_t size) {
  size_t produced = 0;
  // Repeats until a byte is produced: a buffer holding just a CR yields none yet, and returning 0
  // would mean end of file.
  while (produced == 0 && size > 0) {
    if (reader.raw_pos == reader.raw_len) {
      ssize_t n = read(reader.fd, reader.raw, sizeof reader.raw);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) {
        if (!reader.pending_cr) return 0;
        reader.pending_cr = false;
        out[0] = '\r';
        return 1;
      }
      reader.raw_pos = 0;
      reader.raw_len = static_cast<size_t>(n);
    }
    while (reader.raw_pos < reader.raw_len && produced < size) {
      char c = reader.raw[reader.raw_pos];
      if (reader.pending_cr) {
        reader.pending_cr = false;
        // Another byte stays unread for the next pass, so CR CR LF gives CR, then LF.
        if (c == '\n') ++reader.raw_pos;
        out[produced++] = c == '\n' ? '\n' : '\r';
        continue;
      }
      ++reader.raw_pos;
      if (c == '\r')
        reader.pending_cr = true;
      else
        out[produced++] = c;
    }
  }
  return static_cast<ssize_t>(produced);
}

void text_reader_discard(text_reader &reader) {
  reader.raw_pos = reader.raw_len = 0;
  reader.pending_cr = false;
}

bool write_whole(int fd, const char *data, size_t size) {
  const int error = fd_write_all(fd, data, size);
  if (error) errno = error;
  return error == 0;
}

ssize_t text_write(int fd, const char *data, size_t size) {
  char chunk[4096];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    // One input byte may need two places.
    if (used + 2 > sizeof chunk) {
      if (!write_whole(fd, chunk, used)) return -1;
      used = 0;
    }
    if (data[i] == '\n') chunk[used++] = '\r';
    chunk[used++] = data[i];
  }
  if (!write_whole(fd, chunk, used)) return -1;
  // Added CRs are not counted.
  return static_cast<ssize_t>(size);
}

}  // namespace hwin32
