// Replacing a file's contents without losing the file: one routine for the
// editor's save and the host's account files.
//
// A replace works on names inside an open directory (dir_fd), never on a
// path walked again, and on the target as already opened and checked by
// the caller (current_fd), so what it copies from and writes into is the
// file the caller looked at:
// - the new contents go into a temporary file made exclusively beside the
//   target (O_CREAT|O_EXCL|O_NOFOLLOW: never through an existing name or a
//   link), which gets the owner, group, permission bits and every extended
//   attribute (POSIX ACLs, user.*) before any byte of text, then the text,
//   a sync, and the rename over the target and a sync of the directory;
// - a backup, when asked for, is written the same way beforehand but put
//   in place only once the rename has succeeded: a replace that fails at
//   any step before leaves an earlier backup exactly as it was;
// - a rename the kernel refuses for that one name (EBUSY for a bind-mounted
//   file, EPERM, EXDEV) may fall back to writing into current_fd itself,
//   the backup again put in place only once that succeeded; a file written
//   in place by plan (other hard links), which a crash could cut short,
//   gets its backup first.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// Who a new copy belongs to and what it may show.
struct file_copy_spec {
  mode_t mode = 0600;  // permission bits (07777 of it)
  uid_t owner = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  int attributes_from = -1;  // an open file whose extended attributes the copy gets, or -1
};

// The step at which a replace failed.
enum file_replace_step {
  file_step_none,
  file_step_create,      // the temporary file could not be made
  file_step_inspect,     // nor looked at once made
  file_step_owner,       // nor given the owner or group
  file_step_mode,        // nor the permission bits
  file_step_attributes,  // nor an extended attribute (attribute names it)
  file_step_write,       // the text did not all go in (EFBIG, ENOSPC, ...)
  file_step_sync,
  file_step_rename,  // the rename over the target
  file_step_in_place,  // writing into the target itself
};

struct file_replace_failure {
  file_replace_step step = file_step_none;
  int error = 0;
  bool owner_step_group = false;  // file_step_owner: the group, not the owner, was refused
  std::string attribute;          // file_step_attributes: which one
  std::string skipped_attribute;  // a security.* attribute left out (not a failure)
};

// Makes, in dir_fd, a file named prefix followed by six random letters and
// digits, exclusively and never through a link, gives it copy's owner and
// group (changing only what differs from what it was made with), mode and
// attributes, writes size bytes of data, syncs and closes it. Answers 0
// with *temporary its name; or the errno, with failure filled and nothing
// left behind.
int file_temporary_write(int dir_fd, const std::string &prefix, const file_copy_spec &copy, const void *data,
                         size_t size, std::string *temporary, file_replace_failure *failure);

// Removes a temporary file that will not be renamed into place.
void file_temporary_discard(int dir_fd, const std::string &temporary);

// Renames temporary over name in dir_fd, then syncs dir_fd. Answers 0 when
// renamed (a failed directory sync cannot undo it: *synced says whether it
// happened), or the rename's errno with the temporary file left alone.
int file_temporary_commit(int dir_fd, const std::string &temporary, const std::string &name, bool *synced);

// True for the errors of a rename that writing into the file itself can
// still get around: EBUSY (a bind-mounted file), EPERM, EXDEV.
bool file_rename_blocked(int error);

// Opens name in dir_fd with flags, never through a symbolic link (a link
// gives ELOOP) and never waiting (O_NONBLOCK: a FIFO or device put there
// opens at once), and fstats what it opened. Answers 0 with *fd and *st,
// or the errno.
int file_open_at(int dir_fd, const char *name, int flags, int *fd, struct stat *st);

// The whole contents of the regular file open on fd, from its start
// (pread: the descriptor's position is left alone). 0 or the errno.
int file_read_whole(int fd, std::string *contents);

// Writes size bytes of data over the file open for writing on fd, so that
// every name of it sees them: the new length is reserved first, and a
// failure once overwriting has begun writes the old contents back. Answers
// 0, or the errno with the file as it was.
int file_write_in_place(int fd, const void *data, size_t size);

// One replace of a file that exists.
struct file_replace_job {
  int dir_fd = -1;           // the target's directory
  std::string name;          // the target's name in it
  int current_fd = -1;       // the target, opened and checked by the caller
  struct stat current = {};  // its fstat
  std::string temporary_prefix;
  file_copy_spec copy;
  const void *data = nullptr;
  size_t size = 0;
  // Written in place from the start (the file has other hard links);
  // current_fd must then be open for writing.
  bool in_place = false;
  // Written in place when no copy can be made beside the target (its
  // directory may not be written, the owner cannot be given) or the kernel
  // refuses the rename (file_rename_blocked); current_fd open for writing.
  bool in_place_fallback = false;
  // In place only with a backup made (or without_backup): otherwise
  // file_replace_no_backup, and nothing changes.
  bool without_backup = true;
  // The old contents are kept under backup_name in backup_dir_fd (-1: no
  // backup). When the backup cannot get the old owner it is the caller's,
  // readable by nobody else.
  int backup_dir_fd = -1;
  std::string backup_name;
  std::string backup_prefix;
};

enum file_replace_status {
  file_replaced = 0,
  file_replace_failed = 1,     // failure says why; the target and any backup as they were
  file_replace_no_backup = 2,  // would write in place without a backup: nothing done
};

struct file_replace_result {
  bool in_place = false;     // written into the file itself
  bool backup_made = false;  // the backup holds the old contents
  bool synced = true;        // the directory sync after the rename succeeded
  file_replace_failure failure;
};

// Replaces the target of job as the header above describes. No temporary
// file is left on any outcome.
file_replace_status file_replace(const file_replace_job &job, file_replace_result *result);
