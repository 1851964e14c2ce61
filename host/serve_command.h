// `halvern-host serve`: with the options that host_options.cpp marks for
// serve (the base directory, the configuration file, the host name, the
// keyset password file, the accounts and PAM's uid range, the service
// user, the TLS port, certificate and key), opens the accounts, gives up
// root when asked to, loads the module and serves until SIGTERM or SIGINT.
// SIGUSR1 prints the panel line, SIGHUP reads the configuration again and
// reopens the event log and the TLS keys; the control socket
// (control_socket.h) is served on the same main loop, which never waits
// on the accounts. Exit status: 0 after a stop asked for (or --help), 1 when the start
// failed, 2 for a usage error.
#pragma once

int host_serve_command(int argc, char **argv);
