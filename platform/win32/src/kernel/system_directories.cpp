// The Windows directory (the one that holds libhwin32.so) and the System
// directory (its "system32"), in Windows form. HALVERN_WINDOWS_DIR and
// HALVERN_SYSTEM_DIR, Linux paths, put them elsewhere.
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "kernel_internal.h"

namespace {

std::string platform_library_directory() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void *>(&GetWindowsDirectoryA), &info) || !info.dli_fname) return "";
  // The loader may have found it through "dir/../bin"; answer the plain form.
  char real[PATH_MAX];
  std::string path = realpath(info.dli_fname, real) ? real : hwin32::host_absolute(info.dli_fname);
  std::string::size_type slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string windows_directory() {
  std::string over = hwin32::environment_value("HALVERN_WINDOWS_DIR");
  return hwin32::windows_absolute(without_trailing_slash(!over.empty() ? over : platform_library_directory()));
}

}  // namespace

WIN32_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return hwin32::copy_out(windows_directory(), buffer, size);
}

WIN32_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::string over = hwin32::environment_value("HALVERN_SYSTEM_DIR");
  std::string dir = !over.empty() ? hwin32::windows_absolute(without_trailing_slash(over))
                                  : windows_directory() + "\\system32";
  return hwin32::copy_out(dir, buffer, size);
}
