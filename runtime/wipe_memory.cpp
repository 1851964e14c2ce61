#include "runtime/wipe_memory.h"

void wipe_memory(void *block, size_t size) {
  if (!block) return;
  volatile unsigned char *p = static_cast<volatile unsigned char *>(block);
  while (size--) *p++ = 0;
}
