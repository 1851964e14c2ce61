#include "host/accounts/accounts.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"
#include "host/commands/host_accounts_setup.h"
#include "host/host_log.h"

int host_passwd_command(int argc, char **argv) {
  host_options options;
  if (int status = parse_account_command_args(argc, argv, &options); status >= 0) return status;
  const char *name = options.positional[0].c_str();
  auto backend = host_accounts_open("passwd", options.base_dir, options.accounts);
  if (!backend) return 2;
  password_line password;
  const int read = read_password_line(&password);
  if (read != 1 || !password.text[0]) {
    host_log_error("passwd: %s", read < 0 ? "the password line is too long or could not be read"
                                          : "no password given on standard input");
    return 1;
  }
  if (!accounts_set_in(*backend, name, password.text)) {
    host_log_error("passwd: the password of '%s' could not be set", name);
    return 1;
  }
  return 0;
}
