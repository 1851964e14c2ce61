/*
 * Loads a format from the module's string table, expands it here and passes the finished text to
 * log_eventf.
 */
#include <cstdarg>
#include <cstdio>

#include "core/module_instance.h"
#include "textfile/host_events.h"

namespace {
constexpr int event_format_size = 255;  // at most 254 characters
constexpr size_t event_text_size = 1024;
}  // namespace

void log_event_res(uint16_t code1, uint16_t code2, UINT resource_id, ...) {
  char format[event_format_size];
  if (LoadStringA(module_instance, resource_id, format, sizeof format) <= 0) format[0] = '\0';
  char text[event_text_size];
  va_list args;
  va_start(args, resource_id);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Passed through "%s" because a '%' in the finished text would otherwise be read as a
  // conversion.
  log_eventf(code1, code2, "%s", text);
}
