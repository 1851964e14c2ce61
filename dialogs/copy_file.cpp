// Copying a file in binary mode.
#include "dialogs/fedit.h"
#include "runtime/ama.h"
#include "textfile/file_wrappers.h"

namespace {
constexpr ama_id copy_buffer_id = 13800;
constexpr unsigned int copy_buffer_size = 20480;
}  // namespace

int copy_file(const char *destination, const char *source) {
  // Must come before the opens: CRT_O_TRUNC on the destination would empty the source if both were
  // one file.
  if (same_file(destination, source)) return 0;
  char *buffer = static_cast<char *>(ama_malloc(copy_buffer_size, copy_buffer_id));
  if (!buffer) return 0;
  // Opened before the destination, so an unreadable source leaves an existing destination
  // untouched.
  int from = handle_open(source, CRT_O_RDONLY | CRT_O_BINARY, 0);
  if (from == -1) {
    ama_free(buffer);
    return 0;
  }
  int to = handle_open(destination, CRT_O_WRONLY | CRT_O_CREAT | CRT_O_TRUNC | CRT_O_BINARY,
                       CRT_S_IREAD | CRT_S_IWRITE);
  if (to == -1) {
    handle_close(from);
    ama_free(buffer);
    return 0;
  }
  int copied = 1;
  for (;;) {
    int got = crt_read(from, buffer, copy_buffer_size);
    // A short write counts as failure; what was already written stays in the destination.
    if (got < 0 || (got > 0 && crt_write(to, buffer, static_cast<unsigned int>(got)) != got)) {
      copied = 0;
      break;
    }
    // A short read ends the copy. A file of exactly 20480 bytes takes a second read, which gets 0
    // and writes nothing.
    if (got < static_cast<int>(copy_buffer_size)) break;
  }
  handle_close(from);
  if (handle_close(to) != 0) copied = 0;
  ama_free(buffer);
  return copied;
}
