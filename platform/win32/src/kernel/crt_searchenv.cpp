// crt_searchenv: the run-time's search of the current directory and then
// of each directory of an environment variable.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "kernel_internal.h"

namespace {

bool exists(const std::string &host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0;
}

// False, with the buffer untouched, when the Windows form and its terminator exceed MAX_PATH. No
// size is passed in, so the caller's buffer must hold MAX_PATH bytes.
bool answer(const std::string &host_path, char *buffer) {
  std::string full = hwin32::windows_absolute(host_path);
  if (full.size() + 1 > MAX_PATH) return false;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return true;
}

}  // namespace

WIN32_API void crt_searchenv(const char *file, const char *env_var, char *buffer) {
  if (!buffer) return;
  // Nothing is returned, so an empty buffer is how the caller learns that the search failed.
  buffer[0] = '\0';
  std::string name;
  if (!file || !*file || !hwin32::host_path(file, name)) return;
  if (exists(name) && answer(name, buffer)) return;
  // A name that is absolute on the host cannot be joined to a directory, so the check above was
  // its only chance.
  if (!env_var || (!name.empty() && name[0] == '/')) return;
  std::string value = hwin32::environment_value(env_var);
  for (const std::string &dir : hwin32::search_directories(value)) {
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (exists(candidate) && answer(candidate, buffer)) return;
  }
}
