// Windows paths to Linux paths and back. The only drive is C:, which is
// the root of the Linux file system; "\" and "/" both separate.
#include <cctype>
#include <cstring>
#include <string>

#include "win32.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool copy_result(const std::string &text, char *buffer, size_t size) {
  if (!buffer || text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

WIN32_API int win32_path_to_host(const char *windows_path, char *buffer, size_t size) {
  if (!windows_path) return 0;
  const char *rest = windows_path;
  std::string out;
  if (rest[0] != '\0' && rest[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(rest[0])) != 'C') return 0;
    rest += 2;
    // "C:name" is relative to the current directory of drive C, which is
    // the current directory, since C: is the only drive; "C:" alone is it.
    if (*rest == '\0') out.push_back('.');
  } else if (is_separator(rest[0]) && is_separator(rest[1])) {
    return 0;  // a network path: no network drives exist here
  }
  for (; *rest; ++rest) out += is_separator(*rest) ? '/' : *rest;
  return copy_result(out, buffer, size) ? 1 : 0;
}

WIN32_API int win32_path_from_host(const char *host_path, char *buffer, size_t size) {
  if (!host_path) return 0;
  std::string out = host_path[0] == '/' ? "C:" : "";
  for (const char *p = host_path; *p; ++p) out += *p == '/' ? '\\' : *p;
  return copy_result(out, buffer, size) ? 1 : 0;
}
