#include "textfile/find_entries.h"

#include <cstdlib>
#include <cstring>

#include "textfile/text_routines.h"

// The search state comes straight from the C heap: it is the one block of
// the module that does not pass through the tracked allocator.
struct find_state {
  HANDLE search;
  uint32_t selection;
  uint32_t flags;
  const char *path;  // the caller's text; cleared once the search has started
  char pattern[128];  // at most 126 characters; empty: no wildcard filter
};

namespace {

constexpr size_t pattern_limit = 126;
constexpr size_t long_name_size = 256;  // 255 characters
constexpr size_t short_name_size = 32;  // 31 characters

bool has_wildcard(const char *text) { return std::strpbrk(text, "?*") != nullptr; }

// A final "*.*" becomes "*", so that names without a dot pass as well.
void shorten_star_dot_star(char *pattern) {
  char *found = std::strstr(pattern, "*.*");
  if (found && found[3] == '\0') found[1] = '\0';
}

bool attributes_accepted(uint32_t attributes, uint32_t selection, uint32_t flags) {
  const bool plain = (attributes & find_special_attributes) == 0;
  if (selection == 0) return plain;
  if (attributes & selection) return true;
  return !(flags & find_flag_exclusive) && plain;
}

// The next raw entry: the first read starts the search on the caller's
// path, later ones continue it.
bool read_entry(find_state *state, WIN32_FIND_DATAA *data) {
  if (state->search == INVALID_HANDLE_VALUE) {
    if (!state->path) return false;
    // Without the short name the platform need not read a whole directory
    // to answer for one long name.
    const FINDEX_INFO_LEVELS level = (state->flags & find_flag_short_name) ? FindExInfoStandard : FindExInfoBasic;
    state->search = FindFirstFileExA(state->path, level, data, FindExSearchNameMatch, nullptr, 0);
    state->path = nullptr;
    return state->search != INVALID_HANDLE_VALUE;
  }
  return FindNextFileA(state->search, data) != FALSE;
}

void fill_record(find_record *record, const WIN32_FIND_DATAA &data, uint32_t flags) {
  record->attributes = data.dwFileAttributes;
  // The record carries the previous entry's fields: a time the DOS format
  // cannot hold (before 1980, after 2107) leaves both at zero, not stale.
  record->dos_date = 0;
  record->dos_time = 0;
  FILETIME local;
  WORD dos_date, dos_time;
  if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && FileTimeToDosDateTime(&local, &dos_date, &dos_time)) {
    record->dos_date = dos_date;
    record->dos_time = dos_time;
  }
  if (flags & find_flag_file_times) {
    record->creation_time = data.ftCreationTime;
    record->last_write_time = data.ftLastWriteTime;
    record->last_access_time = data.ftLastAccessTime;
  }
  if (flags & find_flag_short_name) {
    // The platform's field is not to be read past its own end.
    size_t length = strnlen(data.cAlternateFileName, sizeof data.cAlternateFileName);
    if (length > short_name_size - 1) length = short_name_size - 1;
    std::memcpy(record->short_name, data.cAlternateFileName, length);
    record->short_name[length] = '\0';
  }
  record->size = data.nFileSizeLow;
  copy_bounded(record->name, data.cFileName, long_name_size);
}

}  // namespace

int find_first(const char *path, find_record *record, uint32_t selection, uint32_t flags) {
  std::memset(record, 0, sizeof *record);
  auto *state = static_cast<find_state *>(std::malloc(sizeof(find_state)));
  if (!state) return -1;
  state->search = INVALID_HANDLE_VALUE;
  state->selection = selection;
  state->flags = flags;
  state->path = path;
  state->pattern[0] = '\0';
  const char *name_part = path_basename(path);
  if (has_wildcard(name_part)) copy_bounded(state->pattern, name_part, pattern_limit + 1);
  if (!(flags & find_flag_keep_star_dot_star)) shorten_star_dot_star(state->pattern);
  record->state = state;
  if (find_next(record) == -1) {
    find_close(record);
    std::memset(record, 0, sizeof *record);
    return -1;
  }
  return 0;
}

int find_next(find_record *record) {
  find_state *state = record->state;
  if (!state) return -1;
  WIN32_FIND_DATAA data;
  for (;;) {
    if (!read_entry(state, &data)) return -1;
    if (!attributes_accepted(data.dwFileAttributes, state->selection, state->flags)) continue;
    if (state->pattern[0] && !wildcard_match(state->pattern, data.cFileName)) continue;
    fill_record(record, data, state->flags);
    return 0;
  }
}

int find_close(find_record *record) {
  find_state *state = record->state;
  if (!state) return 0;
  if (state->search != INVALID_HANDLE_VALUE) FindClose(state->search);
  std::free(state);
  record->state = nullptr;
  return 1;
}
