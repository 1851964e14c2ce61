// Where a library named without a directory is looked for.
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kernel_internal.h"
#include "loader_internal.h"

namespace {

// "/opt/app/run" gives "/opt/app" and "/run" gives "/". A path without a slash, the empty one
// included, gives ".".
std::string directory_of(const std::string &path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An empty result means the path could not be mapped; find_in skips an empty directory.
std::string host_form(const char *windows_path) {
  std::string out;
  return hwin32::host_path(windows_path, out) ? out : std::string();
}

std::string windows_directory_as_host(UINT (*query)(LPSTR, UINT)) {
  char buffer[MAX_PATH];
  UINT n = query(buffer, sizeof buffer);
  // A length of zero is a failure, and one that reaches the buffer size means the path did not
  // fit; both yield no directory.
  return n > 0 && n < sizeof buffer ? host_form(buffer) : std::string();
}

bool regular_file(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file in dir whose name equals name exactly or, failing that,
// without regard to case.
bool find_in(const std::string &dir, const std::string &name, std::string &found) {
  if (dir.empty()) return false;
  std::string exact = dir == "/" ? "/" + name : dir + "/" + name;
  if (regular_file(exact)) {
    found = exact;
    return true;
  }
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (struct dirent *e = readdir(d)) {
    if (!hwin32::names_equal(e->d_name, name.c_str())) continue;
    std::string candidate = dir == "/" ? std::string("/") + e->d_name : dir + "/" + e->d_name;
    // A directory or other non-regular entry with a matching name doesn't end the scan. Among
    // several matches in different case, the first one readdir delivers wins.
    if (regular_file(candidate)) {
      found = candidate;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

namespace hwin32 {

std::string main_program_path() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  buffer[n] = '\0';
  return buffer;
}

// The order of dirs is the precedence: the program's directory, the system and Windows
// directories, the current directory, then PATH. A match in another case in an earlier directory
// beats an exact one in a later directory. host_path is written only when a file is found.
bool search_library(const std::string &file_name, std::string &host_path) {
  std::vector<std::string> dirs = {directory_of(main_program_path()),
                                   windows_directory_as_host(GetSystemDirectoryA),
                                   windows_directory_as_host(GetWindowsDirectoryA), host_absolute(".")};
  for (const std::string &dir : search_directories(environment_value("PATH"))) dirs.push_back(host_absolute(dir));
  for (const std::string &dir : dirs)
    if (find_in(dir, file_name, host_path)) return true;
  return false;
}

}  // namespace hwin32
