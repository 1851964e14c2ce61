// halvern-host: the mail host that loads HALVERNW.DLL and owns the accounts.
#include <cstdio>
#include <cstring>

#include "host/commands/account_commands.h"
#include "host/control_socket.h"
#include "host/serve_command.h"

namespace {
void usage() {
  std::fprintf(stderr,
               "usage: halvern-host serve --base-dir DIR [--host-name NAME] [--keyset-password-file FILE]\n"
               "       halvern-host ctl --base-dir DIR enable|disable|status|panel\n"
               "       halvern-host passwd --base-dir DIR NAME   (password on standard input)\n"
               "       halvern-host check --base-dir DIR NAME    (password on standard input)\n");
}
}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const char *command = argv[1];
  if (!std::strcmp(command, "serve")) return host_serve_command(argc - 1, argv + 1);
  if (!std::strcmp(command, "ctl")) return host_ctl_command(argc - 1, argv + 1);
  if (!std::strcmp(command, "passwd")) return host_passwd_command(argc - 1, argv + 1);
  if (!std::strcmp(command, "check")) return host_check_command(argc - 1, argv + 1);
  usage();
  return 2;
}
