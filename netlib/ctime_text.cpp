#include "netlib/ctime_text.h"

#include <cstring>

#include "textfile/text_routines.h"
#include "win32.h"

char *ctime_now_text(char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  char text[32];
  if (crt_ctime_now(text, sizeof text))
    copy_bounded(buffer, text, size);
  else
    buffer[0] = '\0';
  trim_crlf(buffer);
  return buffer;
}
