// The writers' lock on the account file: one writer at a time across the
// threads of this process and across processes, obtained within a bounded
// wait.
#pragma once

#include <sys/types.h>

#include <string>

class account_file_lock {
 public:
  account_file_lock() = default;
  ~account_file_lock();  // releases the lock if held
  account_file_lock(const account_file_lock &) = delete;
  account_file_lock &operator=(const account_file_lock &) = delete;

  // Takes the exclusive lock on the file at path, waiting at most wait_ms
  // milliseconds in all. With create, a missing file is created empty (mode
  // 0600). Answers 1 when held: fd() is then open on the file that path
  // names now, and mode() gives its permission bits; 0 otherwise.
  // On failure error() tells why: ETIMEDOUT when another writer held the
  // lock for all the wait, else the errno of the open or the flock.
  int acquire(const std::string &path, bool create, int wait_ms);
  int error() const { return error_; }

  int fd() const { return fd_; }
  mode_t mode() const { return mode_; }
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }

 private:
  bool in_process_ = false;  // holds this process's turn among its writers
  int fd_ = -1;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  int error_ = 0;
};
