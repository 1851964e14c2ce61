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

// Reads the next line of file into buffer: at most size - 1 characters,
// its LF included when there is room. The rest of a longer line, up to and
// including its LF, is read and dropped, so that no tail of a line is ever
// taken as a line of its own (a comment's tail as a setting, a long line's
// tail as a section header). 1 for a line read whole, 2 for a line that
// was cut, 0 at the end of the file.
int read_ini_line(FILE *file, char *buffer, int size);
// Rewinds file and reads its lines, each at most 179 characters. 1 when a
// header naming section (ignoring case) is found, the file then positioned
// after that line; 0 at the end of the file. A header line longer than
// that names no section, but it is still a header.
int find_ini_section(FILE *file, const char *section);
// Splits line at the first separator (after cutting a '#' comment). 1 with
// key and value (each ini_field_size bytes) filled in, without leading
// white space, trailing blanks and enclosing double quotes of the value;
// 0 with both buffers untouched when the line holds no separator, or when
// the entry (the line before any comment, trailing blanks aside) is longer
// than 179 characters: such an entry is refused whole, never cut.
int split_key_value(const char *line, char *key, char *value, char separator);
