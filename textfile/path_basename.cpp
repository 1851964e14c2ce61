#include <cstring>

#include "textfile/find_entries.h"

// A separator in the first position counts too: "\*.txt" gives "*.txt".
const char *path_basename(const char *path) {
  const char *name = path;
  for (const char *at = path; *at; ++at)
    if (*at == ':' || *at == '\\' || *at == '/') name = at + 1;
  return name;
}

char *path_basename(char *path) { return const_cast<char *>(path_basename(static_cast<const char *>(path))); }
