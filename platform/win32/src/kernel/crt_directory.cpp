// The current directory and drive of the C run-time.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kernel_internal.h"

// Reports and changes the host process's own current directory in Windows path form, so crt_chdir
// affects every thread and the next crt_getcwd, while the drive stays fixed at 3.
WIN32_API char *crt_getcwd(char *buffer, int size) {
  char host[PATH_MAX];
  if (!getcwd(host, sizeof host)) return nullptr;
  std::string path = hwin32::windows_absolute(host);
  if (!buffer) {
    // As on Windows: a buffer of at least size bytes, from malloc.
    size_t bytes = path.size() + 1 > static_cast<size_t>(size > 0 ? size : 0) ? path.size() + 1 : static_cast<size_t>(size);
    // The caller must free this block; for a 7-character path, size 4 gives 8 bytes and size 260
    // gives 260.
    buffer = static_cast<char *>(std::malloc(bytes));
    if (!buffer) {
      errno = ENOMEM;
      return nullptr;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
  }
  // The terminator counts: a 7-character path needs size 8.
  if (size <= 0 || path.size() + 1 > static_cast<size_t>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return buffer;
}

WIN32_API int crt_chdir(const char *path) {
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return -1;
  return chdir(host.c_str()) == 0 ? 0 : -1;
}

WIN32_API int crt_getdrive(void) { return 3; }

WIN32_API int crt_chdrive(int drive) {
  // Drives count from A: as 1, so 3 is C:.
  if (drive == 3) return 0;
  errno = EACCES;
  return -1;
}
