#include "host/event_log.h"

#include <fcntl.h>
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

void write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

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
  return true;
}

void event_log_write(uint16_t code1, uint16_t code2, const char *text) {
  const std::string event = std::to_string(code1) + " " + std::to_string(code2) + " " +
                            host_escape_controls(text ? text : "");
  const std::string line = time_stamp() + " " + event + "\n";
  std::lock_guard<std::mutex> guard(event_log_lock);
  if (event_log_path.empty()) event_log_path = host.base_dir + "/" + event_log_name;
  if (event_log_fd < 0) event_log_fd = open_log_file();
  if (event_log_fd >= 0) write_all(event_log_fd, line);
  if (event_log_to_syslog) {
    syslog(LOG_MAIL | LOG_INFO, "%s", event.c_str());
  } else {
    std::fputs(line.c_str(), stderr);
  }
}
