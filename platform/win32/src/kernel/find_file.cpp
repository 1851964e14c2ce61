// FindFirstFileA, FindNextFileA, FindClose. A search reads the directory
// once when it starts and delivers the matching entries from that
// snapshot, "." and ".." first (not in the root, as on Windows), the
// others ordered by name without regard to case. A name without wildcards
// is looked up directly; only a long name then reads its directory, for
// the names its short name could collide with, and not even that at the
// basic information level, which has no short names. A name written as a
// short name finds its long name (the path step resolves it).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "file_info.h"
#include "kernel_internal.h"

namespace {

struct search {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

// Live search handles, so that a stale or foreign handle is refused
// instead of followed.
struct search_table {
  std::mutex lock;
  std::set<search *> live;
};

search_table &searches() {
  static search_table *t = new search_table;
  return *t;
}

bool has_wildcard(const std::string &name) { return name.find_first_of("*?") != std::string::npos; }

std::string join(const std::string &dir, const std::string &name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// The short name of the entry name in dir, as a listing of dir gives it,
// from one pass over the directory; none for a name that fits 8.3.
std::string short_name_in(const std::string &dir, const std::string &name) {
  if (hwin32::fits_8dot3(name)) return "";
  hwin32::short_name_lookup lookup(name);
  if (DIR *d = opendir(dir.c_str())) {
    while (const struct dirent *e = readdir(d)) lookup.see(e->d_name);
    closedir(d);
  }
  return lookup.result();
}

void set_short_name(WIN32_FIND_DATAA &data, const std::string &name) {
  const size_t length = std::min(name.size(), sizeof data.cAlternateFileName - 1);
  std::memcpy(data.cAlternateFileName, name.data(), length);
  data.cAlternateFileName[length] = '\0';
}

// Fills the search; 0 or the Win32 error that explains an empty result.
DWORD collect(const std::string &dir, const std::string &pattern, bool short_names, search &found) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (!has_wildcard(pattern)) {
    WIN32_FIND_DATAA data;
    if (!hwin32::describe_entry(join(dir, pattern), pattern, data)) return ERROR_FILE_NOT_FOUND;
    set_short_name(data, short_names ? short_name_in(dir, pattern) : std::string());
    found.entries.push_back(data);
    return 0;
  }
  const std::vector<std::string> names = hwin32::listed_names(dir);
  const std::vector<std::string> shorts = hwin32::short_names_of(names);
  for (size_t i = 0; i < names.size(); ++i) {
    // As on Windows, a pattern may match the long name or the short one.
    if (!hwin32::wildcard_matches(pattern.c_str(), names[i].c_str()) &&
        (shorts[i].empty() || !hwin32::wildcard_matches(pattern.c_str(), shorts[i].c_str())))
      continue;
    WIN32_FIND_DATAA data;
    if (!hwin32::describe_entry(join(dir, names[i]), names[i], data)) continue;  // gone meanwhile
    set_short_name(data, short_names ? shorts[i] : std::string());
    found.entries.push_back(data);
  }
  return found.entries.empty() ? ERROR_FILE_NOT_FOUND : 0;
}

search *live_search(HANDLE handle) {
  search_table &t = searches();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.live.find(static_cast<search *>(handle));
  return it == t.live.end() ? nullptr : *it;
}

HANDLE start_search(LPCSTR pattern, LPWIN32_FIND_DATAA data, bool short_names) {
  std::string host;
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!hwin32::host_path(pattern, host)) return INVALID_HANDLE_VALUE;
  std::string::size_type slash = host.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  if (name.empty()) {
    // A path that ends in a separator names no entry.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto found = std::make_unique<search>();
  if (DWORD error = collect(dir, name, short_names, *found)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  *data = found->entries[0];
  found->next = 1;
  search *handle = found.release();
  search_table &t = searches();
  std::lock_guard<std::mutex> guard(t.lock);
  t.live.insert(handle);
  return handle;
}

}  // namespace

WIN32_API HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  return start_search(pattern, data, true);
}

WIN32_API HANDLE WINAPI FindFirstFileExA(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                                         FINDEX_SEARCH_OPS search_op, LPVOID search_filter, DWORD flags) {
  const bool known_level = level == FindExInfoStandard || level == FindExInfoBasic;
  if (!known_level || search_op != FindExSearchNameMatch || search_filter || (flags & ~FIND_FIRST_EX_LARGE_FETCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return start_search(pattern, static_cast<LPWIN32_FIND_DATAA>(data), level == FindExInfoStandard);
}

WIN32_API BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  search *s = live_search(handle);
  if (!s || !data) {
    SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (s->next >= s->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = s->entries[s->next++];
  return TRUE;
}

WIN32_API BOOL WINAPI FindClose(HANDLE handle) {
  search *s = nullptr;
  {
    search_table &t = searches();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.live.find(static_cast<search *>(handle));
    if (it != t.live.end()) {
      s = *it;
      t.live.erase(it);
    }
  }
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete s;
  return TRUE;
}
