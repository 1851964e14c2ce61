#include "host/host_log.h"
#include "platform/posix/fd_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Whether standard error is the journal's stream: systemd names that
// stream's device and inode in JOURNAL_STREAM ("DEV:INODE"), and a
// standard error redirected since (to a terminal, a pipe, a file) no
// longer matches them.
bool stderr_is_journal() {
  const char *named = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  char end = 0;
  if (!named || std::sscanf(named, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  struct stat status {};
  return fstat(STDERR_FILENO, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace

bool host_log_stderr_is_journal() {
  static const bool journal = stderr_is_journal();
  return journal;
}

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
  if (host_log_stderr_is_journal())
    std::snprintf(prefix, sizeof prefix, "<%d>halvern-host: ", static_cast<int>(priority));
  else
    std::snprintf(prefix, sizeof prefix, "halvern-host: ");
  std::string line = prefix;
  line += host_escape_controls(text);
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  // Nowhere is left to report a failure to.
  (void)fd_write_all(STDERR_FILENO, line.data(), line.size());
}

void host_log(host_log_priority priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  host_log_v(priority, format, args);
  va_end(args);
}
