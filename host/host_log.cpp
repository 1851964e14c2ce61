#include "host/host_log.h"

#include <unistd.h>

#include <cstdio>

std::string host_escape_controls(const char *text) {
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (*p < 0x20 || *p == 0x7f || *p == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

void host_log_v(host_log_priority priority, const char *format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "<%d>halvern-host: ", static_cast<int>(priority));
  std::string line = prefix;
  line += host_escape_controls(text);
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void host_log(host_log_priority priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  host_log_v(priority, format, args);
  va_end(args);
}
