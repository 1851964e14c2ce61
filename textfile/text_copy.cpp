/*
 * Copies, joins and normalises path text in buffers the caller owns; only copy_bounded is told the
 * buffer's size.
 */
#include <cstring>

#include "textfile/text_routines.h"

void slashes_to_backslashes(char *path) {
  for (; *path; ++path)
    if (*path == '/') *path = '\\';
}

char *copy_bounded(char *destination, const char *source, size_t size) {
  if (size == 0) return destination;
  std::strncpy(destination, source, size - 1);
  // strncpy stores no terminator when source has size - 1 characters or more.
  destination[size - 1] = '\0';
  return destination;
}

char *make_path(char *result, const char *directory, const char *name) {
  const size_t directory_length = std::strlen(directory);
  const size_t name_length = std::strlen(name);
  // Read before anything is written, since result may be the directory's own buffer.
  const char last = directory_length ? directory[directory_length - 1] : '\0';
  if (result != directory) std::memmove(result, directory, directory_length);
  size_t at = directory_length;
  // "C:" and "a.txt" give "C:a.txt", while "C:\dir" gives "C:\dir\a.txt".
  if (directory_length && last != '\\' && last != '/' && last != ':') result[at++] = '\\';
  std::memmove(result + at, name, name_length);
  result[at + name_length] = '\0';
  return result;
}
