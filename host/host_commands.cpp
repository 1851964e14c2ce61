// The host's commands, in the order the usage lists them.
#include "host/commands/account_commands.h"
#include "host/config/config_command.h"
#include "host/control_socket.h"
#include "host/host_options.h"
#include "host/serve_command.h"
#include "host/terminal/terminal.h"

// Drives command lookup, the program's usage text and the limits that host_options_parse enforces.
// Each row pairs a command word with its bit, which selects the option rows it accepts, the least
// and greatest number of operands, whether --base-dir is required, and the function to run. For
// example, edit takes exactly one operand and needs no base directory. The row with the null name
// must stay last, because host_command_find and host_usage_print walk until they meet it.
const host_command host_commands[] = {
    {"serve", command_serve, "", "Load the module and serve PopPass on port 106 until SIGTERM or SIGINT.", 0, 0, true,
     host_serve_command},
    {"ctl", command_ctl, "enable|disable|status|panel", "Ask the running host to enable, disable or report the service.",
     1, 1, true, host_ctl_command},
    {"passwd", command_passwd, "NAME", "Set NAME's password (read from standard input), creating the account.", 1, 1,
     true, host_passwd_command},
    {"check", command_check, "NAME",
     "Tell whether the password on standard input is NAME's (exit status 0 right, 1 wrong).", 1, 1, true,
     host_check_command},
    {"accounts-init", command_accounts_init, "",
     "Create the default account table of a postgresql: back end (nothing to create for the others).", 0, 0, true,
     host_accounts_init_command},
    {"config", command_config, "",
     "Print the effective [HOST] settings, secrets masked, or check them and say only what is wrong.", 0, 0,
     false, host_config_command},
    {"edit", command_edit, "FILE",
     "Edit FILE in the terminal with the module's text editor (exit status 0 saved, 1 not saved).", 1, 1, false,
     host_edit_command},
    {nullptr, 0, nullptr, nullptr, 0, 0, false, nullptr},
};
