/*
 * Classifies and compares characters by fixed ASCII ranges, so the locale plays no part.
 */
#include "textfile/text_routines.h"

namespace {
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int text_equal_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_upper(*a) != ascii_upper(*b)) return 0;
  // At least one text has ended here; "ab" against "abc" compares '\0' with 'c' and gives 0.
  return *a == *b ? 1 : 0;
}
