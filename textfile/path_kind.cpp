#include "textfile/file_search.h"
#include "textfile/find_entries.h"

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_root(const char *path) {
  return path[0] && path[1] == ':' && is_separator(path[2]) && path[3] == '\0';
}

// A drive is tested by the attributes of its root, so the process's current
// drive and directory stay untouched for other threads.
bool drive_exists(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const char root[] = {letter, ':', '\\', '\0'};
  return GetFileAttributesA(root) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

int path_kind(const char *path) {
  if (is_drive_root(path)) return drive_exists(path[0]) ? 2 : 0;
  find_record record;
  if (find_first(path, &record, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, 0) != 0) return 0;
  find_close(&record);
  return (record.attributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}
