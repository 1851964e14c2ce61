/*
 * Sorts a path into a class from 0 to 4 by its prefix, dot segments and separators; the first test
 * that matches decides.
 */
#include <cstring>

#include "textfile/file_search.h"

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool separator_or_end(char c) { return c == '\0' || is_separator(c); }
}  // namespace

int path_class(const char *path) {
  if (!path) return 0;
  if (path[0] && path[1] == ':') return 4;
  // Must come before the single-separator test, which would answer 3 for "\\server\share".
  if (is_separator(path[0]) && is_separator(path[1])) return 4;
  if (is_separator(path[0])) return 3;
  if (path[0] == '.' && separator_or_end(path[1])) return 2;
  if (path[0] == '.' && path[1] == '.' && separator_or_end(path[2])) return 2;
  // Dot segments count only between backslashes.
  if (std::strstr(path, "\\.\\") || std::strstr(path, "\\..\\")) return 2;
  if (std::strpbrk(path, "\\/")) return 1;
  return 0;
}
