#include "runtime/wipe_memory.h"

#include <cstring>

namespace {
// Called through a volatile pointer, the compiler cannot know which routine
// runs, so it can drop neither the call nor the stores; the library's
// memset writes whole words at a time, where a loop of volatile byte stores
// costs a cycle or more per byte (and every session wipes several KiB).
void *(*const volatile zero_fill)(void *, int, size_t) = std::memset;
}  // namespace

void wipe_memory(void *block, size_t size) {
  if (!block || size == 0) return;
  zero_fill(block, 0, size);
}
