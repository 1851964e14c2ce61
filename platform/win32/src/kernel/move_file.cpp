// MoveFileExA and the rename that never replaces, shared with crt_rename.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_internal.h"

namespace {

constexpr DWORD known_move_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The directory holding host_path ("." for a bare name).
std::string parent_of(const std::string &host_path) {
  std::string::size_type slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host_path.substr(0, slash);
}

// fsync of a directory, so that a rename in it is on disk. 0, or -1.
int sync_directory(const std::string &directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fsync(fd);
  int saved = errno;
  close(fd);
  errno = saved;
  return rc;
}

// A failed rename's error: ENOENT names the source when it is missing,
// else the target's directory.
DWORD move_error(int error, const std::string &host_from) {
  if (error == EEXIST) return ERROR_ALREADY_EXISTS;
  if (error != ENOENT) return hwin32::error_from_errno(error);
  struct stat st;
  if (lstat(host_from.c_str(), &st) != 0) return hwin32::error_for_path(ENOENT, host_from);
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace

namespace hwin32 {

int rename_no_replace(const std::string &host_from, const std::string &host_to) {
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: test first.
  struct stat st;
  if (lstat(host_to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(host_from.c_str(), host_to.c_str()) == 0 ? 0 : -1;
}

}  // namespace hwin32

WIN32_API BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !to || (flags & ~known_move_flags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host_from, host_to;
  if (!hwin32::host_path(from, host_from) || !hwin32::host_path(to, host_to)) return FALSE;
  int rc = (flags & MOVEFILE_REPLACE_EXISTING) ? rename(host_from.c_str(), host_to.c_str())
                                               : hwin32::rename_no_replace(host_from, host_to);
  if (rc != 0) {
    SetLastError(move_error(errno, host_from));
    return FALSE;
  }
  if ((flags & MOVEFILE_WRITE_THROUGH) && sync_directory(parent_of(host_to)) != 0) {
    // The rename has happened but may not survive a crash.
    SetLastError(hwin32::error_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}
