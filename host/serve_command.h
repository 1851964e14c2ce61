// `halvern-host serve --base-dir DIR [--host-name NAME]`: loads the module,
// serves until SIGTERM or SIGINT, prints the panel on SIGUSR1.
#pragma once

int host_serve_command(int argc, char **argv);
