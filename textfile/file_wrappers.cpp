/*
 * Forwards file calls to the C run-time, catching invalid arguments before the two closes and
 * clearing each block the tracked allocator hands out.
 */
#include "textfile/file_wrappers.h"

#include <cstring>

#include "runtime/ama.h"
#include "win32.h"

namespace {
constexpr ama_id zero_alloc_id = 13804;
}

FILE *stream_open(const char *path, const char *mode) { return crt_fopen(path, mode); }

FILE *stream_from_handle(int handle, const char *mode) { return crt_fdopen(handle, mode); }

// fclose must not be given a null stream, so that case is answered here.
int stream_close(FILE *stream) { return stream ? std::fclose(stream) : -1; }

int handle_open(const char *path, int flags, int permission) { return crt_open(path, flags, permission); }

int handle_open_shared(const char *path, int flags, int sharing, int permission) {
  return crt_sopen(path, flags, sharing, permission);
}

int handle_close(int handle) { return handle == -1 ? -1 : crt_close(handle); }

void *zero_alloc(uint32_t size) {
  void *block = ama_malloc(size, zero_alloc_id);
  // A failed allocation skips the clearing and goes back as null.
  if (block) std::memset(block, 0, size);
  return block;
}
