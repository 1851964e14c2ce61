// crt_stat, crt_chmod, crt_remove, crt_rename, crt_access on Windows paths.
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
  // The owner's read and write bits have the Windows values of
  // CRT_S_IREAD and CRT_S_IWRITE; the group and other bits come along so
  // that crt_chmod can give one file's permissions to another.
  static_assert(CRT_S_IREAD == S_IRUSR && CRT_S_IWRITE == S_IWUSR && CRT_S_PERMISSIONS == 0777);
  st->mode = (S_ISDIR(s.st_mode) ? CRT_S_IFDIR : 0u) | (S_ISREG(s.st_mode) ? CRT_S_IFREG : 0u) |
             (s.st_mode & CRT_S_PERMISSIONS);
  st->size = s.st_size;
  st->mtime = s.st_mtime;
  st->atime = s.st_atime;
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
  // On Windows a rename never replaces an existing target.
  if (hwin32::rename_no_replace(host_from, host_to) == 0) return 0;
  if (errno == EEXIST) errno = EACCES;
  return -1;
}

WIN32_API int crt_chmod(const char *path, unsigned int mode) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return -1;
  return chmod(host.c_str(), static_cast<mode_t>(mode & CRT_S_PERMISSIONS)) == 0 ? 0 : -1;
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
