// What the account commands share: their arguments and the password line.
#pragma once

#include <cstddef>

#include "host/host_options.h"

// Parses "COMMAND --base-dir DIR NAME" (options and NAME in any order) with
// the host's option table, and turns core dumps off for the command that
// will read a password. Answers -1 to go on (the name is
// options->positional[0]), or the exit status to end with, as
// host_options_parse does.
int parse_account_command_args(int argc, char **argv, host_options *options);

// The longest password line accepted, line end not counted.
inline constexpr size_t password_line_max = 1023;

// A password read from standard input, wiped when it goes away.
struct password_line {
  char text[password_line_max + 1] = {};
  ~password_line();
};

// Reads one line from standard input straight from the descriptor (no
// stdio buffer keeps a copy), without its LF or CR LF. Answers 1 when a line
// (or text before the end of input) was read, 0 at the end of input with
// nothing read, -1 when the line is too long or reading fails; line->text is
// empty then.
int read_password_line(password_line *line);
