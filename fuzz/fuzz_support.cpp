#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

void fuzz_check_failed(const char *condition, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
  std::abort();
}

fuzz_split fuzz_split_first_line(const uint8_t *data, size_t size) {
  std::string_view all(reinterpret_cast<const char *>(data), size);
  size_t lf = all.find('\n');
  if (lf == std::string_view::npos) return {all, {}};
  return {all.substr(0, lf), all.substr(lf + 1)};
}

fuzz_directory::fuzz_directory() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvern-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

fuzz_directory::~fuzz_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string fuzz_windows_path(const std::string &posix_path) {
  std::string result = "C:" + posix_path;
  for (char &c : result)
    if (c == '/') c = '\\';
  return result;
}

void fuzz_directory::write(const std::string &name, std::string_view content) const {
  const std::string target = file(name);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  while (ok && !content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    ok = n > 0;
    if (ok) content.remove_prefix(static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    std::perror(target.c_str());
    std::abort();
  }
}

void fuzz_directory::remove(const std::string &name) const { ::unlink(file(name).c_str()); }
