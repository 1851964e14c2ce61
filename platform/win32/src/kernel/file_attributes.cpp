// GetFileAttributesA.
#include <cerrno>
#include <sys/stat.h>

#include "file_info.h"
#include "kernel_internal.h"

WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR path) {
  std::string host;
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (!hwin32::host_path(path, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  // lstat answers for a link whose target is gone; the error reported is then the one lstat left.
  if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) {
    SetLastError(hwin32::error_for_path(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  // The hidden bit depends on the last component, so "/home/.cache/" must lose its slash to yield
  // ".cache" and not an empty name.
  std::string trimmed = host;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string::size_type slash = trimmed.find_last_of('/');
  return hwin32::attributes_from(st, slash == std::string::npos ? trimmed : trimmed.substr(slash + 1));
}
