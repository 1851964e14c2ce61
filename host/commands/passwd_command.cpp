#include <cstdio>

#include "host/accounts/accounts.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"

int host_passwd_command(int argc, char **argv) {
  account_command_args args;
  if (!parse_account_command_args(argc, argv, &args)) return 2;
  password_line password;
  const int read = read_password_line(&password);
  if (read != 1 || !password.text[0]) {
    std::fprintf(stderr, "halvern-host passwd: %s\n",
                 read < 0 ? "the password line is too long or could not be read"
                          : "no password given on standard input");
    return 1;
  }
  if (!accounts_set(args.base_dir, args.name, password.text)) {
    std::fprintf(stderr, "halvern-host passwd: the password of '%s' could not be set in %s\n", args.name,
                 args.base_dir);
    return 1;
  }
  return 0;
}
