/*
 * Trims text in place by writing an earlier terminator or shifting it left, and skips leading
 * white space by moving the pointer, so nothing is allocated.
 */
#include <cstring>

#include "textfile/text_routines.h"

namespace {
// Cuts text before its trailing run of characters that satisfy drop.
template <typename Pred>
void trim_end(char *text, Pred drop) {
  size_t length = std::strlen(text);
  while (length > 0 && drop(text[length - 1])) --length;
  text[length] = '\0';
}
}  // namespace

void trim_crlf(char *text) {
  trim_end(text, [](char c) { return c == '\r' || c == '\n'; });
}

void trim_trailing_blanks(char *text) {
  trim_end(text, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
}

const char *skip_blanks(const char *text) {
  while (is_white_space(*text)) ++text;
  return text;
}

char *skip_blanks(char *text) {
  while (is_white_space(*text)) ++text;
  return text;
}

void strip_quotes(char *text) {
  if (text[0] != '"') return;
  size_t length = std::strlen(text);
  // Of the old length + 1 bytes all but the leading quote move, which makes length bytes.
  std::memmove(text, text + 1, length);  // the terminator moves too
  --length;
  // A lone quote leaves length 0, and the check keeps the index from falling below the buffer;
  // "ab" in quotes goes from length 4 to 3, then loses its last quote.
  if (length > 0 && text[length - 1] == '"') text[length - 1] = '\0';
}
