#include "platform/posix/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd_io.h"
#include "platform/posix/file_attributes.h"

namespace {

constexpr char name_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t random_letters = 6;
// A name already taken is another draw; this many in a row means something
// else is wrong.
constexpr int create_attempts = 100;

std::string random_suffix() {
  unsigned char bytes[random_letters];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += name_letters[byte % (sizeof name_letters - 1)];
  return suffix;
}

int create_exclusive(int dir_fd, const std::string &prefix, std::string *name, int *fd) {
  for (int attempt = 0; attempt < create_attempts; ++attempt) {
    *name = prefix + random_suffix();
    *fd = ::openat(dir_fd, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives fd owner and group, changing only what differs from what it has.
int give_owner(int fd, const file_copy_spec &copy, file_replace_failure *failure) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    failure->step = file_step_inspect;
    return errno;
  }
  const uid_t owner = copy.owner == static_cast<uid_t>(-1) || copy.owner == st.st_uid ? -1 : copy.owner;
  const gid_t group = copy.group == static_cast<gid_t>(-1) || copy.group == st.st_gid ? -1 : copy.group;
  if ((owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) || ::fchown(fd, owner, group) == 0)
    return 0;
  failure->step = file_step_owner;
  failure->owner_step_group = owner == static_cast<uid_t>(-1);
  return errno;
}

// Everything a new copy gets before its text; then the text and a sync.
// The owner first: changing it clears set-id bits, which the mode then
// sets; the attributes last, since an ACL sets the group bits as its mask.
int fill(int fd, const file_copy_spec &copy, const void *data, size_t size, file_replace_failure *failure) {
  if (const int error = give_owner(fd, copy, failure)) return error;
  if (::fchmod(fd, copy.mode & 07777) != 0) {
    failure->step = file_step_mode;
    return errno;
  }
  if (copy.attributes_from >= 0) {
    file_attribute_outcome outcome;
    const int error = file_copy_attributes(copy.attributes_from, fd, &outcome);
    failure->skipped_attribute = outcome.skipped;
    if (error) {
      failure->step = file_step_attributes;
      failure->attribute = outcome.failed;
      return error;
    }
  }
  if (const int error = fd_pwrite_all(fd, data, size, 0)) {
    failure->step = file_step_write;
    return error;
  }
  if (::fsync(fd) != 0) {
    failure->step = file_step_sync;
    return errno;
  }
  return 0;
}

}  // namespace

int file_temporary_write(int dir_fd, const std::string &prefix, const file_copy_spec &copy, const void *data,
                         size_t size, std::string *temporary, file_replace_failure *failure) {
  int fd = -1;
  if (const int error = create_exclusive(dir_fd, prefix, temporary, &fd)) {
    failure->step = file_step_create;
    failure->error = error;
    return error;
  }
  int error = fill(fd, copy, data, size, failure);
  if (::close(fd) != 0 && !error) {
    error = errno;
    failure->step = file_step_write;
  }
  if (error) {
    failure->error = error;
    file_temporary_discard(dir_fd, *temporary);
  }
  return error;
}

void file_temporary_discard(int dir_fd, const std::string &temporary) {
  if (!temporary.empty()) ::unlinkat(dir_fd, temporary.c_str(), 0);
}

int file_temporary_commit(int dir_fd, const std::string &temporary, const std::string &name, bool *synced) {
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) return errno;
  *synced = ::fsync(dir_fd) == 0;
  return 0;
}

bool file_rename_blocked(int error) { return error == EBUSY || error == EPERM || error == EXDEV; }

int file_open_at(int dir_fd, const char *name, int flags, int *fd, struct stat *st) {
  *fd = ::openat(dir_fd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno;
  if (::fstat(*fd, st) == 0) return 0;
  const int error = errno;
  ::close(*fd);
  *fd = -1;
  return error;
}

int file_read_whole(int fd, std::string *contents) {
  contents->clear();
  constexpr size_t piece = 65536;
  for (off_t at = 0;;) {
    const size_t used = contents->size();
    contents->resize(used + piece);
    const ssize_t n = ::pread(fd, contents->data() + used, piece, at);
    contents->resize(used + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) at += n;
  }
}

int file_write_in_place(int fd, const void *data, size_t size) {
  std::string previous;
  if (const int error = file_read_whole(fd, &previous)) return error;
  if (size > previous.size()) {
    if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size))) {
      if (::ftruncate(fd, static_cast<off_t>(previous.size())) != 0) {}  // drop any part reserved
      return error;
    }
  }
  int error = fd_pwrite_all(fd, data, size, 0);
  if (!error && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (error) {
    // Best effort: the old contents back, at their old length.
    if (fd_pwrite_all(fd, previous.data(), previous.size(), 0) != 0 ||
        ::ftruncate(fd, static_cast<off_t>(previous.size())) != 0 || ::fsync(fd) != 0) {}
  }
  return error;
}

namespace {

// The old contents as a complete backup copy, not yet in place; "" when
// none could be made.
std::string prepare_backup(const file_replace_job &job) {
  if (job.backup_dir_fd < 0) return "";
  struct stat existing;
  if (::fstatat(job.backup_dir_fd, job.backup_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      existing.st_dev == job.current.st_dev && existing.st_ino == job.current.st_ino)
    return "";  // the backup would be the file itself
  std::string old_contents;
  if (file_read_whole(job.current_fd, &old_contents) != 0) return "";
  file_copy_spec copy = {job.current.st_mode, job.current.st_uid, job.current.st_gid, job.current_fd};
  std::string temporary;
  file_replace_failure ignored;
  if (file_temporary_write(job.backup_dir_fd, job.backup_prefix, copy, old_contents.data(), old_contents.size(),
                           &temporary, &ignored) == 0)
    return temporary;
  // Not the old owner's: a backup only its maker may read is still safe;
  // the old file's ACL would give others what the mode now withholds.
  copy = {job.current.st_mode & ~static_cast<mode_t>(077), ::geteuid(), ::getegid(), -1};
  if (file_temporary_write(job.backup_dir_fd, job.backup_prefix, copy, old_contents.data(), old_contents.size(),
                           &temporary, &ignored) == 0)
    return temporary;
  return "";
}

// May a failure to make the copy beside the target be got around by
// writing in place?
bool copy_impossible(const file_replace_failure &failure) {
  if (failure.step == file_step_create) return failure.error == EACCES || failure.error == EPERM;
  return failure.step == file_step_owner;
}

file_replace_status failed(const file_replace_job &job, const std::string &backup, int error, file_replace_step step,
                           file_replace_result *result) {
  if (!backup.empty()) file_temporary_discard(job.backup_dir_fd, backup);
  result->failure.error = error;
  if (step != file_step_none) result->failure.step = step;
  return file_replace_failed;
}

// Puts a prepared backup in place; false (nothing left) when there is none
// or its rename failed.
bool commit_backup(const file_replace_job &job, const std::string &backup) {
  if (backup.empty()) return false;
  bool synced;
  if (file_temporary_commit(job.backup_dir_fd, backup, job.backup_name, &synced) == 0) return true;
  file_temporary_discard(job.backup_dir_fd, backup);
  return false;
}

}  // namespace

file_replace_status file_replace(const file_replace_job &job, file_replace_result *result) {
  *result = {};
  const std::string backup = prepare_backup(job);
  bool in_place = job.in_place;
  if (!in_place) {
    std::string temporary;
    int error = file_temporary_write(job.dir_fd, job.temporary_prefix, job.copy, job.data, job.size, &temporary,
                                     &result->failure);
    if (error && !(job.in_place_fallback && copy_impossible(result->failure)))
      return failed(job, backup, error, file_step_none, result);
    if (!error) {
      error = file_temporary_commit(job.dir_fd, temporary, job.name, &result->synced);
      if (error) {
        file_temporary_discard(job.dir_fd, temporary);
        if (!(job.in_place_fallback && file_rename_blocked(error)))
          return failed(job, backup, error, file_step_rename, result);
      }
    }
    in_place = error != 0;
  }
  if (!in_place) {
    result->backup_made = commit_backup(job, backup);
    return file_replaced;
  }
  // A file written in place by plan (other hard links) gets its backup
  // first: a crash could cut the write short, and the backup then holds
  // the old contents. Where writing in place stands in for a copy that
  // could not be made or renamed, the backup waits for the new contents,
  // as it does after a rename.
  result->in_place = true;
  if (backup.empty() && !job.without_backup) return file_replace_no_backup;
  const bool backup_first = job.in_place;
  if (backup_first) {
    result->backup_made = commit_backup(job, backup);
    if (!result->backup_made && !job.without_backup) return file_replace_no_backup;
  }
  result->failure = {};
  if (const int error = file_write_in_place(job.current_fd, job.data, job.size))
    return failed(job, backup_first ? "" : backup, error, file_step_in_place, result);
  if (!backup_first) result->backup_made = commit_backup(job, backup);
  return file_replaced;
}
