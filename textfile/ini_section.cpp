#include <cstring>

#include "textfile/ini_file.h"
#include "textfile/text_routines.h"

int find_ini_section(FILE *file, const char *section) {
  std::rewind(file);
  char piece[ini_field_size];
  for (int read; (read = read_ini_line(file, piece, sizeof piece)) != 0;) {
    if (piece[0] != '[' || read == 2) continue;
    trim_crlf(piece);
    // The header's last character is dropped whatever it is. piece[1] is
    // the name or, for a lone '[', the terminator.
    piece[std::strlen(piece) - 1] = '\0';
    if (text_equal_nocase(piece + 1, section)) return 1;
  }
  return 0;
}
