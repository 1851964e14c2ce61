/*
 * Overwrites a buffer with zeros through a volatile pointer, byte by byte.
 */
#include "secure/secret_wipe.h"

void secret_wipe(void *buffer, size_t size) {
  volatile unsigned char *p = static_cast<volatile unsigned char *>(buffer);
  while (size--) *p++ = 0;
}
