// win32_save_file: replacing a file's contents without losing the file,
// its links, its owner or its earlier backup.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_internal.h"

namespace {

constexpr int max_link_hops = 40;
// Of a long name only this much goes into the temporary name, which must
// stay within the file system's 255 bytes.
constexpr size_t temporary_name_room = 200;

std::string parent_of(const std::string &path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names, following symbolic links of its last
// component (the directories are the kernel's to follow). 0, or an errno.
int final_target(const std::string &path, std::string &out) {
  std::string at = path;
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = at;
      return 0;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n < 0) return errno;
    link[n] = '\0';
    at = link[0] == '/' ? std::string(link) : parent_of(at) + "/" + link;
  }
  return ELOOP;
}

int sync_directory(const std::string &directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fsync(fd);
  close(fd);
  return rc;
}

bool write_all(int fd, const char *data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool read_all(int fd, std::string &out) {
  out.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// A new file beside `beside` under an unpredictable name, created
// exclusively (O_EXCL never follows a link), already carrying the old
// file's owner, group and permissions. Its descriptor, or -1 with errno.
int make_temporary(const std::string &beside, const struct stat &old, std::string &temporary) {
  std::string name = name_of(beside).substr(0, temporary_name_room);
  std::string pattern = parent_of(beside) + "/." + name + ".XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  temporary = pattern;
  // The owner first: changing it clears set-id bits, which the mode then sets.
  bool kept = (old.st_uid == geteuid() && old.st_gid == getegid()) || fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!kept || fchmod(fd, old.st_mode & 07777) != 0) {
    int error = kept ? errno : EPERM;
    close(fd);
    unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// Data into a temporary file and onto the disk; closes fd. false (errno
// set, the temporary file gone) on failure.
bool fill_temporary(int fd, const std::string &temporary, const char *data, size_t size) {
  bool written = write_all(fd, data, size, 0) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return true;
  unlink(temporary.c_str());
  errno = error;
  return false;
}

// The complete temporary file takes target's place in one step.
bool rename_into_place(const std::string &temporary, const std::string &target) {
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
  }
  sync_directory(parent_of(target));  // the rename is done; a failed sync cannot undo it
  return true;
}

// The old contents under backup, through a temporary file of its own.
bool make_backup(const std::string &target, const struct stat &old, const std::string &backup) {
  struct stat existing;
  if (stat(backup.c_str(), &existing) == 0 && existing.st_dev == old.st_dev && existing.st_ino == old.st_ino)
    return false;  // the backup would be the file itself
  int from = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0) return false;
  std::string contents;
  bool read = read_all(from, contents);
  close(from);
  if (!read) return false;
  std::string temporary;
  int fd = make_temporary(backup, old, temporary);
  if (fd < 0) {
    // Not the old owner's: a backup only its maker may read is still safe.
    struct stat own = old;
    own.st_uid = geteuid();
    own.st_gid = getegid();
    own.st_mode &= ~static_cast<mode_t>(077);
    fd = make_temporary(backup, own, temporary);
    if (fd < 0) return false;
  }
  return fill_temporary(fd, temporary, contents.data(), contents.size()) && rename_into_place(temporary, backup);
}

// Writes data over the file itself. Room for the new length is reserved
// first; once overwriting has begun, a failure writes the old contents back.
bool write_in_place(const std::string &target, const struct stat &old, const char *data, size_t size) {
  int fd = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now;
  std::string previous;
  bool same = fstat(fd, &now) == 0 && now.st_ino == old.st_ino && now.st_dev == old.st_dev;
  if (!same || !read_all(fd, previous)) {
    int error = same ? errno : EAGAIN;  // replaced meanwhile: let the caller try again
    close(fd);
    errno = error;
    return false;
  }
  int error = 0;
  if (size > previous.size()) {
    error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (error) {
      if (ftruncate(fd, static_cast<off_t>(previous.size())) != 0) {}  // drop any part reserved
      close(fd);
      errno = error;
      return false;
    }
  }
  bool written = write_all(fd, data, size, 0) && ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0;
  if (!written) {
    error = errno;
    write_all(fd, previous.data(), previous.size(), 0);
    if (ftruncate(fd, static_cast<off_t>(previous.size())) != 0 || fsync(fd) != 0) {}  // best effort
  }
  close(fd);
  if (!written) errno = error;
  return written;
}

// A file that did not exist: made exclusively, removed again on failure.
bool create_new(const std::string &target, const char *data, size_t size) {
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = write_all(fd, data, size, 0) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(target.c_str());
    errno = error;
    return false;
  }
  sync_directory(parent_of(target));
  return true;
}

DWORD failed(win32_save_report *report) {
  report->error = hwin32::error_from_errno(errno);
  return WIN32_SAVE_FAILED;
}

}  // namespace

WIN32_API DWORD win32_save_file(const char *path, const char *backup, const void *data, size_t size, DWORD flags,
                                win32_save_report *report) {
  win32_save_report ignored;
  if (!report) report = &ignored;
  *report = {FALSE, FALSE, 0};
  const char *bytes = static_cast<const char *>(data);
  std::string host, target, host_backup;
  if (!path || (!data && size) || !hwin32::host_path(path, host)) {
    report->error = path ? GetLastError() : ERROR_INVALID_PARAMETER;
    return WIN32_SAVE_FAILED;
  }
  if (backup && !hwin32::host_path(backup, host_backup)) backup = nullptr;
  if (int error = final_target(host, target)) {
    errno = error;
    return failed(report);
  }
  struct stat old;
  if (lstat(target.c_str(), &old) != 0) {
    if (errno != ENOENT) return failed(report);
    return create_new(target, bytes, size) ? WIN32_SAVE_DONE : failed(report);
  }
  if (!S_ISREG(old.st_mode)) return WIN32_SAVE_NOT_REGULAR;
  if (!(old.st_mode & 0222)) return WIN32_SAVE_READ_ONLY;
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    report->error = hwin32::error_from_errno(errno);
    return WIN32_SAVE_DENIED;
  }
  std::string temporary;
  int fd = old.st_nlink > 1 ? -1 : make_temporary(target, old, temporary);
  if (fd >= 0) {
    // The new text is safely on disk before the backup replaces an
    // earlier one, so a save that fails never costs the earlier backup.
    if (!fill_temporary(fd, temporary, bytes, size)) return failed(report);
    report->backup_made = backup && make_backup(target, old, host_backup);
    return rename_into_place(temporary, target) ? WIN32_SAVE_DONE : failed(report);
  }
  report->in_place = TRUE;
  report->backup_made = backup && make_backup(target, old, host_backup);
  if (!report->backup_made && !(flags & WIN32_SAVE_WITHOUT_BACKUP)) return WIN32_SAVE_NO_BACKUP;
  return write_in_place(target, old, bytes, size) ? WIN32_SAVE_DONE : failed(report);
}
