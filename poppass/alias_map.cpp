#include "poppass/alias_map.h"

#include <cstdio>
#include <cstring>

#include "core/module_state.h"
#include "textfile/file_wrappers.h"
#include "textfile/host_paths.h"
#include "textfile/ini_file.h"
#include "textfile/text_routines.h"

namespace {
// Lines are read in pieces of at most 255 characters. The rest of a longer
// line, up to its LF, is dropped: read as a line of its own it could turn
// the tail of a comment into a live mapping.
constexpr int alias_piece_size = 256;

bool is_comment_or_empty(const char *piece) {
  return piece[0] == '\0' || piece[0] == '#' || piece[0] == ';' || piece[0] == '*';
}

FILE *open_alias_file() {
  if (const char *configured = alias_file_path.load()) return stream_open(configured, "rt");
  char path[MAX_PATH];
  host_base_path(path, "POPALIAS.HVN");
  return stream_open(path, "rt");
}
}  // namespace

void map_alias(char *user_name, int size) {
  FILE *file = open_alias_file();
  if (!file) return;
  char piece[alias_piece_size];
  while (read_ini_line(file, piece, sizeof piece) != 0) {
    trim_trailing_blanks(piece);
    if (is_comment_or_empty(piece)) continue;
    char *separator = std::strchr(piece, '=');
    if (!separator) continue;
    *separator = '\0';
    const char *value = skip_blanks(separator + 1);
    // Leading blanks stay part of the name: an indented line never matches.
    trim_trailing_blanks(piece);
    if (text_equal_nocase(piece, user_name)) {
      copy_bounded(user_name, value, size);
      break;
    }
  }
  stream_close(file);
}
