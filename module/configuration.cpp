#include "module/configuration.h"

#include <cstdio>
#include <cstring>

#include "core/module_state.h"
#include "runtime/ama.h"
#include "textfile/text_routines.h"
#include "textfile/ini_file.h"
#include "textfile/host_paths.h"
#include "textfile/file_wrappers.h"

namespace {
constexpr uint16_t alias_path_alloc_id = 7600;
constexpr int config_piece_size = 256;  // pieces of at most 255 characters

// A later occurrence replaces an earlier one found in the same reading.
void keep_alias_path(char **found, const char *value) {
  ama_free(*found);
  *found = ama_strdup(value, alias_path_alloc_id);
}

// Sessions may be reading the path that was published before.
void publish_alias_path(char *path) { retire_shared_block(alias_file_path.exchange(path)); }
}  // namespace

void read_configuration(void) {
  char path[MAX_PATH];
  host_base_path(path, "HALVERN.INI");
  FILE *file = stream_open(path, "rt");
  if (!file) return;
  char *found = nullptr;
  if (find_ini_section(file, "HALVERNW")) {
    char piece[config_piece_size];
    while (std::fgets(piece, sizeof piece, file) && piece[0] != '[') {
      char key[180], value[180];
      if (split_key_value(piece, key, value, ':') && text_equal_nocase(key, "POPALIAS_FILE"))
        keep_alias_path(&found, value);
    }
  }
  stream_close(file);
  if (found) publish_alias_path(found);
}
