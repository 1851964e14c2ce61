// The extension of a path's name part.
#include <cstring>

#include "dialogs/fedit.h"
#include "textfile/find_entries.h"

const char *path_extension(const char *path) {
  if (!path) return nullptr;
  return std::strrchr(path_basename(path), '.');
}

char *path_extension(char *path) { return const_cast<char *>(path_extension(static_cast<const char *>(path))); }
