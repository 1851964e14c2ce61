#include <cstring>

#include "textfile/file_search.h"
#include "textfile/text_routines.h"
#include "win32.h"

namespace {
constexpr size_t dir_path_limit = 128;  // the path has fewer characters

bool is_separator(char c) { return c == '\\' || c == '/'; }

const char *next_separator(const char *text) {
  while (*text && !is_separator(*text)) ++text;
  return text;
}

// Length of the part of path that is not created, or -1 for a network path
// that ends inside its server name, or -2 for a bare "\\server\share".
int kept_prefix_length(const char *path) {
  if (is_separator(path[0]) && is_separator(path[1])) {
    const char *after_server = next_separator(path + 2);
    if (*after_server == '\0') return -1;
    const char *after_share = next_separator(after_server + 1);
    if (*after_share == '\0') return -2;
    return static_cast<int>(after_share + 1 - path);
  }
  if (path[0] && path[1] == ':' && path[2] == '\\') return 3;  // "C:/" is no drive root here
  if (is_separator(path[0])) return 1;
  return 0;
}
}  // namespace

int make_dir_path(const char *path) {
  const size_t length = std::strlen(path);
  const int prefix = kept_prefix_length(path);
  if (prefix == -1) return 0;
  // Too long a path is not cut short, which would create the wrong tree.
  if (prefix == -2 || length >= dir_path_limit) return 1;

  char directory[dir_path_limit + 2];
  std::memcpy(directory, path, static_cast<size_t>(prefix));
  directory[prefix] = '\0';
  slashes_to_backslashes(directory);
  size_t used = static_cast<size_t>(prefix);

  for (const char *component = path + prefix; *component;) {
    const char *end = next_separator(component);
    const size_t size = static_cast<size_t>(end - component);
    if (size > 0) {
      std::memcpy(directory + used, component, size);
      used += size;
      directory[used] = '\0';
      CreateDirectoryA(directory, nullptr);  // already there, or cannot be: carry on
      directory[used++] = '\\';
      directory[used] = '\0';
    }
    component = *end ? end + 1 : end;
  }
  return 1;
}
