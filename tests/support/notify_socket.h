// A datagram socket standing in for a service manager's notify socket: a
// host started while it exists finds it through NOTIFY_SOCKET and sends it
// READY=1, STATUS=... and STOPPING=1.
#pragma once

#include <string>

namespace halvern_test {

class NotifySocket {
 public:
  // Binds path and sets NOTIFY_SOCKET to it for the processes started
  // from now on, until the object goes away.
  explicit NotifySocket(const std::string &path);
  ~NotifySocket();
  NotifySocket(const NotifySocket &) = delete;
  NotifySocket &operator=(const NotifySocket &) = delete;

  bool bound() const { return bound_; }
  // The next message, or "" when none came within wait_ms.
  std::string next(int wait_ms);
  // Reads messages (for up to wait_ms in all) until one contains text;
  // that message, or "" when none did. The messages read on the way are
  // gone.
  std::string next_containing(const std::string &text, int wait_ms);

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace halvern_test
