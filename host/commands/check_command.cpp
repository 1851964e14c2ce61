#include "host/accounts/accounts.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"

int host_check_command(int argc, char **argv) {
  host_options options;
  if (int status = parse_account_command_args(argc, argv, &options); status >= 0) return status;
  password_line password;
  if (read_password_line(&password) != 1) return 1;
  return accounts_check(options.base_dir.c_str(), options.positional[0].c_str(), password.text) ? 0 : 1;
}
