#include "host/accounts/accounts.h"
#include "host/accounts/pam/pam_backend.h"
#include "host/commands/account_command_input.h"
#include "host/commands/account_commands.h"
#include "host/commands/host_accounts_setup.h"
#include "host/host_log.h"

namespace {

// What PAM says about the password (too short, too simple) is the reason
// the person at the terminal needs.
void report_pam_note(const char *account, const char *text) { host_log_note("passwd: PAM for '%s': %s", account, text); }

}  // namespace

int host_passwd_command(int argc, char **argv) {
  host_options options;
  if (int status = parse_account_command_args(argc, argv, &options); status >= 0) return status;
  const char *name = options.positional[0].c_str();
  auto backend = host_accounts_open("passwd", options, true);
  if (!backend) return 2;
  pam_backend_set_report(report_pam_note);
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
