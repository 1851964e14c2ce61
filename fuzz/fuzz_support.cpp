/*
 * Splits inputs, converts paths and writes files for the fuzz targets, aborting the process when a
 * check fails. The split copies nothing, so its views last only as long as the input bytes.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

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

std::string fuzz_windows_path(const std::string &posix_path) {
  // For example, "/tmp/x" becomes "C:\tmp\x".
  std::string result = "C:" + posix_path;
  for (char &c : result)
    if (c == '/') c = '\\';
  return result;
}

void fuzz_write_file(const std::string &path, std::string_view content) {
  FUZZ_CHECK(halvern_test::write_file(path, std::string(content)));
}
