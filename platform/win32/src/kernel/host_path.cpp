// The path step that every file call of the platform passes through.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_internal.h"

namespace hwin32 {

namespace {

// Replaces the last component by an existing entry of the same name in
// another case, when the path as written does not exist.
void resolve_case(std::string &path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return;
  std::string::size_type slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return;
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (names_equal(e->d_name, name.c_str())) {
      path = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + e->d_name;
      break;
    }
  }
  closedir(d);
}

}  // namespace

bool host_path(const char *windows_path, std::string &out) {
  char buffer[PATH_MAX];
  if (!win32_path_to_host(windows_path, buffer, sizeof buffer)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    errno = ENOENT;
    return false;
  }
  out = buffer;
  resolve_case(out);
  return true;
}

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
