// FindFirstFileA, FindNextFileA, FindClose. A search reads the whole
// directory when it starts and delivers the matching entries from that
// snapshot, "." and ".." first (not in the root, as on Windows), the
// others ordered by name without regard to case.
#include <algorithm>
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

std::string upper(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string join(const std::string &dir, const std::string &name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::vector<std::string> directory_names(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  bool root = dir == "/";
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (root && (name == "." || name == "..")) continue;
    names.push_back(name);
  }
  closedir(d);
  auto rank = [](const std::string &n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    std::string ua = upper(a), ub = upper(b);
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

// Short names of the long names that need one, distinct from each other
// and from the names that are already 8.3.
std::vector<std::string> short_names(const std::vector<std::string> &names) {
  std::set<std::string> taken;
  for (const std::string &n : names)
    if (hwin32::fits_8dot3(n)) taken.insert(upper(n));
  std::vector<std::string> out;
  for (const std::string &n : names) {
    std::string s;
    if (!hwin32::fits_8dot3(n)) {
      for (int i = 1; s.empty() || taken.count(s); ++i) s = hwin32::short_name(n, i);
      taken.insert(s);
    }
    out.push_back(s);
  }
  return out;
}

void set_short_name(WIN32_FIND_DATAA &data, const std::string &name) {
  std::strncpy(data.cAlternateFileName, name.c_str(), sizeof data.cAlternateFileName - 1);
}

// Fills the search; 0 or the Win32 error that explains an empty result.
DWORD collect(const std::string &dir, const std::string &pattern, search &found) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (!has_wildcard(pattern)) {
    WIN32_FIND_DATAA data;
    if (!hwin32::describe_entry(join(dir, pattern), pattern, data)) return ERROR_FILE_NOT_FOUND;
    std::vector<std::string> names = directory_names(dir);
    std::vector<std::string> shorts = short_names(names);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == pattern) set_short_name(data, shorts[i]);
    found.entries.push_back(data);
    return 0;
  }
  std::vector<std::string> names = directory_names(dir);
  std::vector<std::string> shorts = short_names(names);
  for (size_t i = 0; i < names.size(); ++i) {
    // As on Windows, a pattern may match the long name or the short one.
    if (!hwin32::wildcard_matches(pattern.c_str(), names[i].c_str()) &&
        (shorts[i].empty() || !hwin32::wildcard_matches(pattern.c_str(), shorts[i].c_str())))
      continue;
    WIN32_FIND_DATAA data;
    if (!hwin32::describe_entry(join(dir, names[i]), names[i], data)) continue;  // gone meanwhile
    set_short_name(data, shorts[i]);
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

}  // namespace

WIN32_API HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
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
  if (DWORD error = collect(dir, name, *found)) {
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
