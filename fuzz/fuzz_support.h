// Shared pieces of the fuzz targets: the check that stops a run, the
// split of an input into a first line and the rest, and a private
// directory for files that a target writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Stops the run with a message when a property does not hold, so that the
// fuzzer keeps the input and the replay driver fails.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : fuzz_check_failed(#condition, __FILE__, __LINE__))
[[noreturn]] void fuzz_check_failed(const char *condition, const char *file, int line);

// The input up to its first LF (without it), and everything after it.
struct fuzz_split {
  std::string_view first_line;
  std::string_view rest;
};
fuzz_split fuzz_split_first_line(const uint8_t *data, size_t size);

// "C:\..." form of a path of the Linux file system, as the module's
// routines take paths.
std::string fuzz_windows_path(const std::string &posix_path);

// A directory made once per process (under TMPDIR or /tmp) and removed at
// exit, with the file helpers that the targets use.
class fuzz_directory {
 public:
  fuzz_directory();
  ~fuzz_directory();
  fuzz_directory(const fuzz_directory &) = delete;
  fuzz_directory &operator=(const fuzz_directory &) = delete;

  const std::string &path() const { return path_; }
  std::string windows_path() const { return fuzz_windows_path(path_); }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Replaces the named file's content; aborts the run when it cannot.
  void write(const std::string &name, std::string_view content) const;
  void remove(const std::string &name) const;

 private:
  std::string path_;
};
