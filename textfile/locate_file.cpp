#include <cstring>

#include "textfile/file_search.h"
#include "textfile/find_entries.h"
#include "textfile/host_paths.h"
#include "textfile/text_routines.h"

namespace {

constexpr int directory_buffer_size = 128;  // at most 127 characters

// An openable plain entry: not hidden, system, a directory, a device or
// offline.
bool plain_file_exists(const char *path) {
  find_record record;
  if (find_first(path, &record, 0, 0) != 0) return false;
  find_close(&record);
  return true;
}

// Joins directory and name into out when the result fits the buffer.
bool join_candidate(char *out, const char *directory, const char *name) {
  if (std::strlen(directory) + 1 + std::strlen(name) >= locate_file_buffer_size) return false;
  make_path(out, directory, name);
  return true;
}

bool try_directory(char *out, const char *directory, const char *name) {
  return join_candidate(out, directory, name) && plain_file_exists(out);
}

// A name with a directory or drive part is answered as it is; a bare name
// gets the current directory in front. A current directory that does not
// fit 127 characters gives no answer here; the later steps still search
// it (the last one with the full path).
bool found_as_given(char *out, const char *name) {
  if (std::strlen(name) >= locate_file_buffer_size || !plain_file_exists(name)) return false;
  if (std::strpbrk(name, "\\/:")) {
    copy_bounded(out, name, locate_file_buffer_size);
    return true;
  }
  char current[directory_buffer_size];
  return crt_getcwd(current, sizeof current) && join_candidate(out, current, name);
}

bool found_in_host_base(char *out, const char *name) {
  // host_base_path joins a directory of at most 127 characters.
  if (std::strlen(name) >= locate_file_buffer_size - directory_buffer_size) return false;
  host_base_path(out, name);
  return plain_file_exists(out);
}

template <typename DirectoryQuery>
bool found_in_system_directory(char *out, const char *name, DirectoryQuery query) {
  char directory[directory_buffer_size];
  const UINT length = query(directory, sizeof directory);
  if (length == 0 || length >= sizeof directory) return false;
  return try_directory(out, directory, name);
}

}  // namespace

char *locate_file(const char *name, char *out) {
  if (found_as_given(out, name) || found_in_host_base(out, name) ||
      found_in_system_directory(out, name, GetWindowsDirectoryA) ||
      found_in_system_directory(out, name, GetSystemDirectoryA))
    return out;
  // Anything of that name, in the current directory and then along PATH.
  crt_searchenv(name, "PATH", out);
  return out[0] ? out : nullptr;
}
