#include "host/accounts/account_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Threads of this process queue here, so that only one of them at a time
// polls the file lock that other processes may hold.
std::timed_mutex &writers_of_this_process() {
  static std::timed_mutex writers;
  return writers;
}

// flock has no time-out; poll it with growing pauses until the deadline.
bool flock_until(int fd, clock_type::time_point deadline) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (clock_type::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

// True when fd still is the file that path names: a writer holding the lock
// before us may have renamed a new file over the one we opened.
bool still_current(int fd, const std::string &path, struct stat *opened) {
  struct stat named;
  if (::fstat(fd, opened) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return opened->st_dev == named.st_dev && opened->st_ino == named.st_ino;
}

}  // namespace

account_file_lock::~account_file_lock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the flock
}

int account_file_lock::acquire(const std::string &path, bool create, int wait_ms) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(wait_ms);
  in_process_ = std::unique_lock<std::timed_mutex>(writers_of_this_process(), deadline);
  if (!in_process_.owns_lock()) return 0;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) break;
    struct stat opened;
    if (flock_until(fd, deadline) && still_current(fd, path, &opened)) {
      fd_ = fd;
      mode_ = opened.st_mode;
      owner_ = opened.st_uid;
      group_ = opened.st_gid;
      return 1;
    }
    ::close(fd);
    if (clock_type::now() >= deadline) break;
  }
  in_process_.unlock();
  return 0;
}
