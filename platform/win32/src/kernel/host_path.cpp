// The path step that every file call of the platform passes through.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_info.h"
#include "kernel_internal.h"

namespace hwin32 {

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A component that can be matched against directory entries: not empty,
// not "." or "..", no wildcard (a search pattern is matched by the search).
bool matchable(const std::string &component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find_first_of("*?") == std::string::npos;
}

// The entry of dir whose name equals component but for case; the first in
// byte order when there are several, so that the choice does not depend
// on the order the directory lists them in. Empty when there is none.
std::string entry_in_other_case(const std::string &dir, const std::string &component) {
  std::string found;
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return found;
  while (const struct dirent *e = readdir(d))
    if (names_equal(e->d_name, component.c_str()) && (found.empty() || found > e->d_name)) found = e->d_name;
  closedir(d);
  return found;
}

// Windows names are case-insensitive, and a long name can be written as
// its short name. When the path does not exist as written, each component
// that does not exist as written is replaced by an entry of its directory
// with the same name in another case, or else by the long name whose short
// name it is, as far as such entries exist; the rest stays as written. The path as written is
// tried first, and a directory is read only for a component missing as
// written, so a path that exists costs one lstat.
void resolve_case(std::string &path) {
  if (path.empty() || exists(path)) return;
  std::string done = path[0] == '/' ? "/" : "";
  std::string::size_type start = done.size();
  for (;;) {
    const std::string::size_type end = std::min(path.find('/', start), path.size());
    std::string component = path.substr(start, end - start);
    if (matchable(component) && !exists(done + component)) {
      std::string found = entry_in_other_case(done, component);
      if (found.empty()) found = entry_of_short_name(done.empty() ? "." : done, component);
      component = found;
      if (component.empty()) {  // nothing to follow: the rest as written
        path = done + path.substr(start);
        return;
      }
    }
    done += component;
    if (end == path.size()) break;
    done += '/';
    start = end + 1;
  }
  path = done;
}

// The one redirected path. A replaced record is never freed: a file call
// on another thread may be reading it, and a host sets it once or twice.
// Every record made stays in the list (itself never freed), so that none
// is ever lost memory.
struct path_redirect {
  std::string from, to;
};
std::atomic<const path_redirect *> redirect{nullptr};
std::mutex redirects_lock;
std::vector<std::unique_ptr<path_redirect>> *redirects_made = new std::vector<std::unique_ptr<path_redirect>>;

}  // namespace

bool host_path(const char *windows_path, std::string &out) {
  char buffer[PATH_MAX];
  if (!win32_path_to_host(windows_path, buffer, sizeof buffer)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    errno = ENOENT;
    return false;
  }
  out = buffer;
  if (const path_redirect *r = redirect.load(std::memory_order_acquire); r && out == r->from) {
    out = r->to;
    return true;
  }
  resolve_case(out);
  return true;
}

}  // namespace hwin32

WIN32_API void win32_path_redirect(const char *from, const char *to) {
  if (!from || !*from) {
    hwin32::redirect.store(nullptr, std::memory_order_release);
    return;
  }
  std::lock_guard<std::mutex> guard(hwin32::redirects_lock);
  auto made = std::make_unique<hwin32::path_redirect>(hwin32::path_redirect{from, to ? to : ""});
  hwin32::redirect.store(made.get(), std::memory_order_release);
  hwin32::redirects_made->push_back(std::move(made));
}

namespace hwin32 {

std::string host_absolute(const std::string &host_path) {
  if (!host_path.empty() && host_path[0] == '/') return host_path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return host_path;
  std::string base = cwd;
  if (host_path.empty() || host_path == ".") return base;
  std::string rel = host_path.compare(0, 2, "./") == 0 ? host_path.substr(2) : host_path;
  return base == "/" ? "/" + rel : base + "/" + rel;
}

std::string windows_absolute(const std::string &host_path) {
  std::string abs = host_absolute(host_path);
  std::string out = "C:";
  for (char c : abs) out += c == '/' ? '\\' : c;
  return out;
}

DWORD copy_out(const std::string &text, char *buffer, DWORD size) {
  if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

bool names_equal(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

}  // namespace hwin32
