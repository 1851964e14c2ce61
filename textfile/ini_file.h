// The configuration-file format: lines ending at LF (a CR before it is
// ignored); a line whose first character is '[' heads a section named by
// the text between the '[' and the line's last character (which is dropped,
// normally ']'); the section's entries follow up to the next '[' line.
// An entry is key, separator, value; '#' starts a comment, also inside
// quotes; a value in double quotes loses them.
#pragma once

#include <cstdio>

// Each buffer given to split_key_value holds at least this many bytes.
constexpr int ini_field_size = 180;

// Rewinds file and reads it in pieces of at most 179 characters. 1 when a
// header naming section (ignoring case) is found, the file then positioned
// after that piece; 0 at the end of the file.
int find_ini_section(FILE *file, const char *section);
// Splits the first 179 characters of line at the first separator (after
// cutting a '#' comment). 1 with key and value (each ini_field_size bytes)
// filled in, without leading white space, trailing blanks and enclosing
// double quotes of the value; 0 with both buffers untouched when the line
// holds no separator.
int split_key_value(const char *line, char *key, char *value, char separator);
