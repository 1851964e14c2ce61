// The writers' lock on an account file: one writer at a time across the
// threads of this process and across processes, obtained within a bounded
// wait. The lock is a flock on the file FILE.lock beside the account file,
// never on the account file itself: every write replaces the account file
// by a rename, and a lock on a file that is no longer the one its name
// shows would let two writers in at once. FILE.lock is made when missing
// and never replaced or removed, so that an administrator's
// `flock FILE.lock COMMAND` excludes the host's writers and they exclude it.
#pragma once

#include <sys/types.h>

#include <string>

class account_file_lock {
 public:
  account_file_lock() = default;
  ~account_file_lock();  // releases the lock if held
  account_file_lock(const account_file_lock &) = delete;
  account_file_lock &operator=(const account_file_lock &) = delete;

  // Takes the exclusive lock for the file at path, waiting at most wait_ms
  // milliseconds in all. The lock file path + ".lock" is made when missing
  // (mode 0600; given the account file's owner and group when the process
  // may), never through a link. With create, a missing account file is
  // created empty (mode 0600) once the lock is held. Answers 1 when held:
  // fd() is then open (read only) on the file that path names, and mode(),
  // owner(), group() and links() describe it; 0 otherwise (a missing file
  // without create is ENOENT). On failure error() tells why: ETIMEDOUT
  // when another writer held the lock for all the wait, else the
  // errno of the open or the flock.
  int acquire(const std::string &path, bool create, int wait_ms);
  int error() const { return error_; }

  int fd() const { return fd_; }
  mode_t mode() const { return mode_; }
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }
  nlink_t links() const { return links_; }

 private:
  bool in_process_ = false;  // holds this process's turn among its writers
  int lock_fd_ = -1;
  int fd_ = -1;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  nlink_t links_ = 0;
  int error_ = 0;
};

// The lock file of the account file at path: path + ".lock".
std::string account_file_lock_path(const std::string &path);
