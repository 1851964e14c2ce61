/*
 * Checks one password line against the accounts. The back end is opened first, so a failure to set
 * it up ends the command before a password is read.
 */
#include "host/accounts/accounts.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"
#include "host/commands/host_accounts_setup.h"
#include "host/host_log.h"

int host_check_command(int argc, char **argv) {
  host_options options;
  if (int status = parse_account_command_args(argc, argv, &options); status >= 0) return status;
  auto backend = host_accounts_open("check", options);
  if (!backend) return 2;
  password_line password;
  if (read_password_line(&password) != 1) return 1;
  const int checked = accounts_check_in(*backend, options.positional[0].c_str(), nullptr, password.text);
  if (checked < 0) host_log_error("check: the accounts could not be asked");
  // An answer of 1 becomes status 0, 0 becomes 1, and a negative one 2.
  return checked == 1 ? 0 : checked == 0 ? 1 : 2;
}
