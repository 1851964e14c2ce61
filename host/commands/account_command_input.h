// What the account commands share: their arguments and the password line.
#pragma once

#include <cstddef>

struct account_command_args {
  const char *base_dir = nullptr;
  const char *name = nullptr;
};

// Parses "COMMAND --base-dir DIR NAME" (options and NAME in any order), and
// turns core dumps off for the command that will read a password.
// True when both were given exactly once and nothing else; otherwise prints
// a one-line usage message naming the command and answers false.
bool parse_account_command_args(int argc, char **argv, account_command_args *args);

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
