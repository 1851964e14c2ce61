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

// Opens the lock file beside path, making it when missing; read only is
// enough for a flock, and never blocks: a FIFO or device planted under the
// name is refused (EINVAL), as a link is (ELOOP). A new one gets the
// account file's owner and group where the process may give them (root),
// so that the service user, which must open it too, owns it; a failure to
// give them is no failure of the lock.
int open_lock_file(const std::string &path, int *error) {
  const std::string lock_path = account_file_lock_path(path);
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(lock_path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  struct stat st;
  if (fd >= 0) {
    if (::geteuid() == 0 && ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Kept with the process's owner: still a lock for every writer of it.
    }
    return fd;
  }
  if (errno == EEXIST) fd = ::open(lock_path.c_str(), flags);
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    fd = -1;
  }
  if (fd < 0) *error = errno;
  return fd;
}

}  // namespace

std::string account_file_lock_path(const std::string &path) { return path + ".lock"; }

account_file_lock::~account_file_lock() {
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing the last descriptor drops the flock
  if (in_process_) give_turn();
}

int account_file_lock::acquire(const std::string &path, bool create, int wait_ms) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(wait_ms);
  error_ = ETIMEDOUT;
  in_process_ = take_turn(deadline);
  if (!in_process_) return 0;
  lock_fd_ = open_lock_file(path, &error_);
  if (lock_fd_ >= 0 && flock_until(lock_fd_, deadline, &error_)) {
    // Opened only now, under the lock: the file the last writer put in place;
    // never waiting, so that a FIFO or device put under the name is refused
    // (EINVAL) rather than hanging the writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    struct stat st;
    const bool opened = fd_ >= 0 && ::fstat(fd_, &st) == 0;
    if (opened && !S_ISREG(st.st_mode)) errno = EINVAL;
    if (opened && S_ISREG(st.st_mode)) {
      mode_ = st.st_mode;
      owner_ = st.st_uid;
      group_ = st.st_gid;
      links_ = st.st_nlink;
      error_ = 0;
      return 1;
    }
    error_ = errno;
  }
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  fd_ = lock_fd_ = -1;
  give_turn();
  in_process_ = false;
  return 0;
}
