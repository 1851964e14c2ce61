// CreateDirectoryA, RemoveDirectoryA, DeleteFileA.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_internal.h"

namespace {

BOOL fail(const std::string &host) {
  SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : hwin32::error_for_path(errno, host));
  return FALSE;
}

}  // namespace

// The security attributes have no meaning here; new directories get the
// process's default permissions.
WIN32_API BOOL WINAPI CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES *) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return FALSE;
  if (mkdir(host.c_str(), 0777) == 0) return TRUE;
  // Windows tells a missing parent (ERROR_PATH_NOT_FOUND) from an existing
  // entry (ERROR_ALREADY_EXISTS).
  if (errno == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return fail(host);
}

WIN32_API BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return FALSE;
  if (rmdir(host.c_str()) == 0) return TRUE;
  if (errno == ENOTDIR) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  return fail(host);
}

WIN32_API BOOL WINAPI DeleteFileA(LPCSTR path) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return FALSE;
  if (unlink(host.c_str()) == 0) return TRUE;
  return fail(host);
}
