#include "textfile/host_paths.h"

#include <cstring>

#include "core/host_interface.h"
#include "textfile/text_routines.h"

namespace {
constexpr size_t host_directory_size = 128;  // at most 127 characters

// A directory text too long to keep gives an empty result: cut, it would
// name some other directory (or a file beside it).
char *host_directory_path(char *result, int32_t index, const char *name) {
  const auto *text = reinterpret_cast<const char *>(host_get_info(index));
  if (!text) text = "";
  if (std::strlen(text) >= host_directory_size) {
    result[0] = '\0';
    return result;
  }
  return make_path(result, text, name);
}
}  // namespace

char *host_base_path(char *result, const char *name) { return host_directory_path(result, host_info_base_dir, name); }

char *host_second_path(char *result, const char *name) {
  return host_directory_path(result, host_info_second_dir, name);
}
