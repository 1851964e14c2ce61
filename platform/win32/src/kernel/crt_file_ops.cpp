// crt_stat, crt_remove, crt_rename, crt_access on Windows paths.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_internal.h"

WIN32_API int crt_stat(const char *path, crt_stat_record *st) {
  std::string host;
  struct stat s;
  if (!path || !st) {
    errno = EINVAL;
    return -1;
  }
  if (!hwin32::host_path(path, host) || stat(host.c_str(), &s) != 0) return -1;
  st->dev = 2;  // drive C:
  st->ino = s.st_ino;
  // Windows reports the type and the owner's read and write rights.
  st->mode = (S_ISDIR(s.st_mode) ? CRT_S_IFDIR : 0u) | (S_ISREG(s.st_mode) ? CRT_S_IFREG : 0u) |
             ((s.st_mode & S_IRUSR) ? CRT_S_IREAD : 0u) | ((s.st_mode & S_IWUSR) ? CRT_S_IWRITE : 0u);
  st->size = s.st_size;
  st->mtime = s.st_mtime;
  return 0;
}

WIN32_API int crt_remove(const char *path) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return -1;
  // remove() of the Windows run-time deletes files only.
  return unlink(host.c_str()) == 0 ? 0 : -1;
}

WIN32_API int crt_rename(const char *from, const char *to) {
  std::string host_from, host_to;
  if (!from || !to || !hwin32::host_path(from, host_from) || !hwin32::host_path(to, host_to)) return -1;
  // On Windows a rename never replaces an existing target; callers that
  // replace a file remove the old one first.
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) {
    errno = EACCES;
    return -1;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: test first.
  struct stat s;
  if (lstat(host_to.c_str(), &s) == 0) {
    errno = EACCES;
    return -1;
  }
  return rename(host_from.c_str(), host_to.c_str()) == 0 ? 0 : -1;
}

WIN32_API int crt_access(const char *path, int mode) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return -1;
  // Windows modes: 0 existence, 2 write, 4 read, 6 both; there is no
  // execute check.
  if (mode & ~6) {
    errno = EINVAL;
    return -1;
  }
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return access(host.c_str(), how) == 0 ? 0 : -1;
}
