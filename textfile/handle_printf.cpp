/*
 * Formats printf-style text on the stack and hands it to a low-level handle in a single write.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "textfile/handle_io.h"
#include "win32.h"

namespace {
constexpr size_t handle_text_size = 8208;
}

int handle_printf(int handle, const char *format, ...) {
  char text[handle_text_size];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf answers the uncut length, so the stored text is measured instead.
  const auto length = static_cast<unsigned>(std::strlen(text));
  crt_write(handle, text, length);
  return static_cast<int>(length);
}
