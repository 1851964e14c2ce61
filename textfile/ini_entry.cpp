#include <cstring>

#include "textfile/ini_file.h"
#include "textfile/text_routines.h"

namespace {
// The entry's length: the line before any comment, without trailing blanks.
size_t entry_length(const char *line) {
  size_t length = std::strcspn(line, "#");
  while (length > 0 && std::strchr("\n\r \t", line[length - 1])) --length;
  return length;
}
}  // namespace

int split_key_value(const char *line, char *key, char *value, char separator) {
  // Cut, a value would name some other file or setting: refuse it instead.
  if (entry_length(line) > ini_field_size - 1) return 0;
  char work[ini_field_size];
  copy_bounded(work, line, sizeof work);
  if (char *comment = std::strchr(work, '#')) *comment = '\0';
  char *split = std::strchr(work, separator);
  if (!split || separator == '\0') return 0;
  *split = '\0';

  trim_trailing_blanks(work);
  copy_bounded(key, skip_blanks(work), ini_field_size);

  char *value_part = split + 1;
  trim_trailing_blanks(value_part);
  value_part = skip_blanks(value_part);
  strip_quotes(value_part);
  copy_bounded(value, value_part, ini_field_size);
  return 1;
}
