#include "textfile/host_paths.h"

#include "core/host_interface.h"
#include "textfile/text_routines.h"

namespace {
constexpr size_t host_directory_size = 128;  // at most 127 characters

char *host_directory_path(char *result, int32_t index, const char *name) {
  char directory[host_directory_size];
  const auto *text = reinterpret_cast<const char *>(host_get_info(index));
  copy_bounded(directory, text ? text : "", sizeof directory);
  return make_path(result, directory, name);
}
}  // namespace

char *host_base_path(char *result, const char *name) { return host_directory_path(result, host_info_base_dir, name); }

char *host_second_path(char *result, const char *name) {
  return host_directory_path(result, host_info_second_dir, name);
}
