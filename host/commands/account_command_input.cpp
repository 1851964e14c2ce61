/*
 * Reads a password from standard input into a buffer that is wiped on failure and on destruction.
 * Taking one byte per read leaves whatever follows the line end for the next reader.
 */
#include "host/commands/account_command_input.h"

#include "host/accounts/accounts.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int parse_account_command_args(int argc, char **argv, host_options *options) {
  accounts_disable_core_dumps();  // a password is about to be read
  return host_options_parse(argc, argv, options);
}

password_line::~password_line() { explicit_bzero(text, sizeof text); }

int read_password_line(password_line *line) {
  size_t length = 0;
  bool overflow = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      explicit_bzero(line->text, sizeof line->text);
      return -1;
    }
    if (n == 0 || c == '\n') {
      // A bare line end is still a line and answers 1 with empty text.
      if (n == 0 && length == 0 && !overflow) return 0;
      break;
    }
    if (length < password_line_max) {
      line->text[length++] = c;
    } else {
      overflow = true;  // read on to the line end, so nothing is left behind
    }
  }
  if (overflow) {
    explicit_bzero(line->text, sizeof line->text);
    return -1;
  }
  // For "abc" with CR LF, length goes from 4 to 3 and the zero byte overwrites the CR.
  if (length > 0 && line->text[length - 1] == '\r') --length;
  line->text[length] = '\0';
  return 1;
}
