/*
 * Formats text into stack buffers and passes it to functions looked up in the host's table at each
 * call; when the lookup gives none, the text is dropped silently.
 */
#include "textfile/host_events.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/host_interface.h"

namespace {
constexpr size_t host_text_size = 8208;
constexpr size_t event_text_size = 1024;

void send_event(uint16_t code1, uint16_t code2, const char *text) {
  if (auto log_event = host_entry_fn<host_log_event_fn>(host_entry_log_event)) log_event(code1, code2, text);
}

}  // namespace

int host_printf(intptr_t value, const char *format, ...) {
  char text[host_text_size];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (auto put_text = host_entry_fn<host_put_text_fn>(host_entry_put_text)) put_text(value, text);
  // Measured after any cut, and answered even when no host function took the text.
  return static_cast<int>(std::strlen(text));
}

void log_eventf(uint16_t code1, uint16_t code2, const char *format, ...) {
  char text[event_text_size];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  send_event(code1, code2, text);
}
