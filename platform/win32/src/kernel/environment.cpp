// Environment variables with the Windows rules: names compare without
// regard to case, and one lock serialises every read and change made
// through these calls (the C library's own getenv/setenv are not safe
// against each other).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel_internal.h"

extern char **environ;

namespace {

std::mutex environment_lock;

bool valid_name(LPCSTR name) { return name && *name && !std::strchr(name, '='); }

// The name as the environment spells it: the exact name when present,
// else the first one equal to it without regard to case; "" when unset.
std::string stored_name(LPCSTR name) {
  if (std::getenv(name)) return name;
  size_t length = std::strlen(name);
  for (char **entry = environ; entry && *entry; ++entry) {
    const char *eq = std::strchr(*entry, '=');
    if (!eq || static_cast<size_t>(eq - *entry) != length) continue;
    std::string candidate(*entry, length);
    if (hwin32::names_equal(candidate.c_str(), name)) return candidate;
  }
  return "";
}

}  // namespace

WIN32_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!valid_name(name)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::lock_guard<std::mutex> guard(environment_lock);
  std::string key = stored_name(name);
  const char *value = key.empty() ? nullptr : std::getenv(key.c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // A variable set to the empty text answers 0 with ERROR_SUCCESS, which
  // tells it from an unset one.
  if (!*value) SetLastError(ERROR_SUCCESS);
  return hwin32::copy_out(value, buffer, size);
}

namespace hwin32 {
std::string environment_value(const char *name) {
  std::lock_guard<std::mutex> guard(environment_lock);
  std::string key = stored_name(name);
  const char *value = key.empty() ? nullptr : std::getenv(key.c_str());
  return value ? value : "";
}
}  // namespace hwin32

WIN32_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!valid_name(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(environment_lock);
  std::string key = stored_name(name);
  if (key.empty()) key = name;
  int rc = value ? setenv(key.c_str(), value, 1) : unsetenv(key.c_str());
  if (rc != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
