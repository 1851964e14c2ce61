// Shared pieces of the fuzz targets: the check that stops a run, the split
// of an input into a first line and the rest, and the file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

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

// Replaces the file's content; stops the run when it cannot.
void fuzz_write_file(const std::string &path, std::string_view content);
