// The one place where host errno values become Win32 error codes.
#include <cerrno>
#include <sys/stat.h>

#include "kernel_internal.h"

namespace hwin32 {

DWORD error_from_errno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EFBIG: return ERROR_DISK_FULL;  // past the file-size limit: full, for this file
    case EBUSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    // Errors without a case of their own, such as EINVAL, EIO and ELOOP, end up here.
    default: return ERROR_INVALID_PARAMETER;
  }
}

// ENOENT alone does not say whether the last name or a directory above it is missing, so the
// parent is examined. For "/a/b" with "/a" a directory the answer is ERROR_FILE_NOT_FOUND; without
// "/a" it is ERROR_PATH_NOT_FOUND.
DWORD error_for_path(int error, const std::string &host_path) {
  if (error != ENOENT) return error_from_errno(error);
  std::string::size_type slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // For "/x" the slash is at 0 and substr would give an empty path, which stat refuses, so the
  // root is named outright.
  std::string parent = slash == 0 ? std::string("/") : host_path.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace hwin32
