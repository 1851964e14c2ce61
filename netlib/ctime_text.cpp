/*
 * Both public functions format into a local array, then share one helper that copies the text, cut
 * to fit, and trims it.
 */
#include "netlib/ctime_text.h"

#include "textfile/text_routines.h"
#include "win32.h"

namespace {

// The run-time's text (null: none) without its line end.
char *without_line_end(const char *text, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  if (text)
    copy_bounded(buffer, text, size);
  else
    buffer[0] = '\0';
  trim_crlf(buffer);
  return buffer;
}

}  // namespace

char *ctime_now_text(char *buffer, size_t size) {
  // A ctime text takes 26 bytes with line end and terminator, so 32 hold it.
  char text[32];
  return without_line_end(crt_ctime_now(text, sizeof text), buffer, size);
}

char *calendar_time_text(int32_t time, char *buffer, size_t size) {
  char text[32];
  return without_line_end(crt_ctime_text(time, text, sizeof text), buffer, size);
}
