#include "host/module_file.h"

#include <limits.h>

#include "win32.h"

std::string host_windows_path(const std::string &linux_path) {
  char buffer[PATH_MAX];
  return win32_path_from_host(linux_path.c_str(), buffer, sizeof buffer) ? buffer : "";
}

// The module lives in the Windows directory, beside the platform library
// that the host was linked with; the host's run path names that directory
// relative to the host's own location, so any install prefix works.
std::string host_module_file() {
  char dir[MAX_PATH];
  UINT n = GetWindowsDirectoryA(dir, sizeof dir);
  return n > 0 && n < sizeof dir ? std::string(dir) + "\\HALVERNW.DLL" : "HALVERNW.DLL";
}
