#include "host/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "host/host_context.h"
#include "host/host_log.h"

namespace {
std::mutex event_log_lock;

std::string time_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}
}  // namespace

void event_log_write(uint16_t code1, uint16_t code2, const char *text) {
  std::string line = time_stamp() + " " + std::to_string(code1) + " " + std::to_string(code2) + " " +
                     host_escape_controls(text ? text : "") + "\n";
  std::lock_guard<std::mutex> guard(event_log_lock);
  std::string path = host.base_dir + "/events.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
  }
  std::fputs(line.c_str(), stderr);
}
