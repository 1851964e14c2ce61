// Small routines on zero-terminated 8-bit text. Each works in place on the
// caller's buffer unless it says otherwise; all are safe from any thread
// as long as callers do not share buffers.
#pragma once

#include <cstddef>

// TAB, LF, VT, FF, CR and space (9 to 13 and 32); bytes 0x80 to 0xFF never.
bool is_white_space(char c);
// 1 when the texts are equal after turning ASCII a-z into A-Z (other bytes
// compare as they are; different lengths never match), else 0.
int text_equal_nocase(const char *a, const char *b);

// Removes every CR and LF at the end of text.
void trim_crlf(char *text);
// Removes every LF, CR, space and TAB at the end of text.
void trim_trailing_blanks(char *text);
// The first character of text that is not white space (the terminator when
// there is none); points into text.
const char *skip_blanks(const char *text);
char *skip_blanks(char *text);
// Removes a leading double quote and then, if what remains is not empty
// and ends in one, the final double quote. A text that does not begin with
// a double quote is left alone.
void strip_quotes(char *text);
// Turns every '/' of path into '\'.
void slashes_to_backslashes(char *path);
// Copies at most size - 1 characters of source, zero-fills the rest of
// those size - 1 bytes and stores a zero at position size - 1; answers
// destination. Size 0 touches nothing.
char *copy_bounded(char *destination, const char *source, size_t size);
// Joins directory and name into result and answers result: the directory,
// a '\' unless the directory is empty or already ends in '\', '/' or ':',
// then the name; nothing else is normalised. result may be the directory's
// own buffer; it must hold the joined text.
char *make_path(char *result, const char *directory, const char *name);
