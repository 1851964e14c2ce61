#include "textfile/handle_io.h"

#include "win32.h"

// The handle is read one byte at a time, so it is left right behind the
// line's LF (or behind the last byte of an over-long line's consumed rest)
// without moving the file position back; the platform offers no seek on
// low-level handles.
int read_handle_line(char *buffer, int size, int handle) {
  const int capacity = size > 3 ? size - 3 : 0;
  if (size > 0) buffer[0] = '\0';
  int stored = 0;
  for (;;) {
    char byte;
    const int got = crt_read(handle, &byte, 1);
    if (got < 0) return -1;
    if (got == 0) break;
    if (stored < capacity) buffer[stored++] = byte;
    if (byte == '\n') break;
  }
  if (size > 0) buffer[stored] = '\0';
  return stored;
}
