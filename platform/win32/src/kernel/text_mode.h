// Text-mode translation of the C run-time, shared by text streams and
// text-mode handles: CR LF on disk is LF in memory.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace hwin32 {

// Reads from a file descriptor, turning each CR LF into LF. A CR that is
// not followed by LF stays. Bytes read ahead are kept here, so the
// descriptor's position runs ahead of what was delivered.
struct text_reader {
  int fd = -1;
  char raw[4096];
  size_t raw_pos = 0;
  size_t raw_len = 0;
  bool pending_cr = false;
};

// Up to size translated bytes; 0 at end of file; -1 on a read error.
ssize_t text_read(text_reader &reader, char *out, size_t size);
// Forgets what was read ahead (before a seek).
void text_reader_discard(text_reader &reader);
// Writes size bytes with every LF written as CR LF; size, or -1 on failure.
ssize_t text_write(int fd, const char *data, size_t size);
// Every byte out, by fd_write_all; false with errno set on failure, as the
// C run-time reports it.
bool write_whole(int fd, const char *data, size_t size);

}  // namespace hwin32
