#include "host/event_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/base_dir.h"
#include "host/host_context.h"
#include "host/host_log.h"
#include "platform/posix/fd_io.h"

namespace {
constexpr const char event_log_name[] = "events.log";
std::mutex event_log_lock;
int event_log_fd = -1;           // guarded by event_log_lock
std::string event_log_path;      // set by event_log_open
bool event_log_to_syslog = false;

std::string time_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The event log is always events.log of the base directory, never reached
// through a link.
int open_log_file() { return base_dir_open_file(event_log_name, O_WRONLY | O_CREAT | O_APPEND, 0600); }

// What became of the writes to the file; guarded by event_log_lock.
struct write_record {
  unsigned long lost = 0;  // events not written since the host started
  bool failing = false;    // the last event was lost: a burst of failures goes on
  bool line_cut = false;   // the file ends in the part of a line that could not be removed
};
write_record writes;

// Appends line whole or not at all. A short write (a full disk, a file-size
// limit) is cut back to where the line began, so that no half line is left
// for the next event to be glued to; where even that fails the next line
// starts with a line end of its own. Answers 0, or the errno of the
// failure.
int append_line(int fd, const std::string &line) {
  std::string text = writes.line_cut ? "\n" + line : line;
  // Only this process writes the file, and only under event_log_lock: the
  // end now is where the line will begin.
  const off_t start = lseek(fd, 0, SEEK_END);
  const int error = fd_write_all(fd, text.data(), text.size());
  if (error == 0) {
    writes.line_cut = false;
    return 0;
  }
  // Cut back only what this line added: a file already over a size limit
  // must not be asked to truncate (that, too, would exceed the limit). Cut
  // back to start, the file ends as it did before, cut line or not.
  struct stat now {};
  const bool grew = start < 0 || fstat(fd, &now) != 0 || now.st_size > start;
  if (grew) writes.line_cut = writes.line_cut || start < 0 || ftruncate(fd, start) != 0;
  return error;
}

// Keeps the count of lost events and tells the operator once per burst:
// when the first event is lost, and when events are written again.
void record_write(int error) {
  if (error) {
    ++writes.lost;
    if (!writes.failing)
      host_log_error("cannot write to %s: %s; events are lost until it can be written again (%lu lost in all)",
                     event_log_path.c_str(), std::strerror(error), writes.lost);
    writes.failing = true;
  } else if (writes.failing) {
    writes.failing = false;
    host_log_warn("%s is written again; %lu events were lost in all", event_log_path.c_str(), writes.lost);
  }
}

// Writes one event line, already one line of safe text, to the file and to
// syslog or standard error at the kind's priority. Standard error that is
// the journal's stream gets the line led by the priority prefix the
// journal reads.
void write_event(event_kind kind, const std::string &event) {
  const std::string line = time_stamp() + " " + event + "\n";
  const int priority = static_cast<int>(event_priority(kind));
  std::lock_guard<std::mutex> guard(event_log_lock);
  if (event_log_path.empty()) event_log_path = host.base_dir + "/" + event_log_name;
  if (event_log_fd < 0) event_log_fd = open_log_file();
  const int open_error = event_log_fd >= 0 ? 0 : errno ? errno : EBADF;
  record_write(event_log_fd >= 0 ? append_line(event_log_fd, line) : open_error);
  if (event_log_to_syslog) {
    syslog(LOG_MAIL | priority, "%s", event.c_str());
  } else if (host_log_stderr_is_journal()) {
    std::fprintf(stderr, "<%d>%s", priority, line.c_str());
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

// The module's fixed words that tell an event's kind; the first found
// counts.
struct module_words {
  const char *words;
  event_kind kind;
};
constexpr module_words module_kinds[] = {
    {"the accounts could not be asked", event_kind::fault},
    {", password failure", event_kind::refusal},
    {" refused unchecked: the guessing limit", event_kind::refusal},
    {" throttled after ", event_kind::refusal},
    {" refused, too many ", event_kind::refusal},
};
}  // namespace

host_log_priority event_priority(event_kind kind) {
  switch (kind) {
    case event_kind::info:
      return host_log_info;
    case event_kind::refusal:
      return host_log_notice;
    case event_kind::fault:
      return host_log_warning;
    case event_kind::outage:
      return host_log_err;
  }
  return host_log_info;
}

event_kind event_kind_of_module_text(const char *text) {
  if (!text) return event_kind::info;
  for (const module_words &entry : module_kinds)
    if (std::strstr(text, entry.words)) return entry.kind;
  return event_kind::info;
}

std::string event_log_quote(const char *text) {
  // The quote is escaped after the rest: every backslash of the name is
  // \x5C by then, so the \x27 made here is the only reading of the quote.
  std::string out = "'";
  for (const char c : host_escape_controls(text ? text : "")) {
    if (c == '\'')
      out += "\\x27";
    else
      out += c;
  }
  return out + "'";
}

std::string event_log_address(uint32_t address) {
  if (address == 0) return "unknown";
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = "";
  return inet_ntop(AF_INET, &in, text, sizeof text) ? text : "unknown";
}

void event_log_write_host(event_kind kind, const std::string &text) {
  std::string event = std::to_string(event_host_code_1) + " " + std::to_string(event_host_code_2) + " ";
  for (const char c : text) event += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  write_event(kind, event);
}

bool event_log_open(const std::string &base_dir, bool syslog_copy) {
  std::lock_guard<std::mutex> guard(event_log_lock);
  event_log_path = base_dir + "/" + event_log_name;
  event_log_to_syslog = syslog_copy;
  if (syslog_copy) openlog("halvern-host", LOG_PID | LOG_NDELAY, LOG_MAIL);
  if (event_log_fd >= 0) close(event_log_fd);
  event_log_fd = open_log_file();
  if (event_log_fd < 0) host_log_error("cannot open %s: %s", event_log_path.c_str(), std::strerror(errno));
  return event_log_fd >= 0;
}

bool event_log_reopen() {
  std::lock_guard<std::mutex> guard(event_log_lock);
  int fd = open_log_file();
  if (fd < 0) {
    host_log_error("cannot reopen %s: %s", event_log_path.c_str(), std::strerror(errno));
    return false;
  }
  if (event_log_fd >= 0) close(event_log_fd);
  event_log_fd = fd;
  writes.line_cut = false;  // a new file: nothing of a cut line in it
  return true;
}

void event_log_write(uint16_t code1, uint16_t code2, const char *text) {
  const std::string event = std::to_string(code1) + " " + std::to_string(code2) + " " +
                            host_escape_controls(text ? text : "");
  write_event(event_kind_of_module_text(text), event);
}
