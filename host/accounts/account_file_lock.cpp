#include "host/accounts/account_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Threads of this process queue here, so that only one of them at a time
// polls the file lock that other processes may hold. A flag under a mutex
// and a condition variable rather than a timed mutex: the sanitizers see
// through condition waits with a deadline, not through timed locks.
struct writers_turn {
  std::mutex lock;
  std::condition_variable freed;
  bool taken = false;
};

writers_turn &writers_of_this_process() {
  static writers_turn turn;
  return turn;
}

bool take_turn(clock_type::time_point deadline) {
  writers_turn &turn = writers_of_this_process();
  std::unique_lock<std::mutex> guard(turn.lock);
  if (!turn.freed.wait_until(guard, deadline, [&] { return !turn.taken; })) return false;
  turn.taken = true;
  return true;
}

void give_turn() {
  writers_turn &turn = writers_of_this_process();
  {
    std::lock_guard<std::mutex> guard(turn.lock);
    turn.taken = false;
  }
  turn.freed.notify_one();
}

// flock has no time-out; poll it with growing pauses until the deadline.
// On failure *error is ETIMEDOUT or flock's errno.
bool flock_until(int fd, clock_type::time_point deadline, int *error) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    *error = errno == EWOULDBLOCK || errno == EINTR ? ETIMEDOUT : errno;
    if (*error != ETIMEDOUT) return false;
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
  if (in_process_) give_turn();
}

int account_file_lock::acquire(const std::string &path, bool create, int wait_ms) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(wait_ms);
  error_ = ETIMEDOUT;
  in_process_ = take_turn(deadline);
  if (!in_process_) return 0;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
      error_ = errno;
      break;
    }
    struct stat opened;
    if (flock_until(fd, deadline, &error_) && still_current(fd, path, &opened)) {
      fd_ = fd;
      mode_ = opened.st_mode;
      owner_ = opened.st_uid;
      group_ = opened.st_gid;
      error_ = 0;
      return 1;
    }
    ::close(fd);
    if (clock_type::now() >= deadline) break;
  }
  give_turn();
  in_process_ = false;
  return 0;
}
