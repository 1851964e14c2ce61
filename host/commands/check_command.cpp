#include "host/accounts/accounts.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"

int host_check_command(int argc, char **argv) {
  account_command_args args;
  if (!parse_account_command_args(argc, argv, &args)) return 2;
  password_line password;
  if (read_password_line(&password) != 1) return 1;
  return accounts_check(args.base_dir, args.name, password.text) ? 0 : 1;
}
