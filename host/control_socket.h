// The operator's control channel: a Unix socket "halvern-host.ctl" in the
// base directory, owner-only, through which `halvern-host ctl` enables,
// disables and queries the running service. One request line per
// connection ("enable", "disable", "status" or "panel"), then the reply
// and the close: one line, or for "panel" the status panel drawn as text.
#pragma once

#include <string>

// The socket's name in the base directory.
inline constexpr const char control_socket_name[] = "halvern-host.ctl";

// The socket's path for a base directory.
std::string control_socket_path(const std::string &base_dir);

// Creates the listening socket (replacing a stale one); its descriptor, or
// -1 with a message on standard error.
int control_socket_open(const std::string &base_dir);

// Serves one pending connection on the listening socket: checks that the
// peer runs as this host's user (or root), reads the request line (what
// came within 1.5 s of the accept) and answers. Runs on the host's main
// loop: it never waits on the accounts (status reads the back end's kept
// reachability, account_backend.h), and an accept that fails for want of
// descriptors pauses 100 ms rather than spin (said once while it lasts).
void control_socket_serve_one(int listen_fd);

// The reply text for a status word and whether the service listens:
// "0x10081 enabled idle", or "0x10081 enabled not listening idle" while
// the enabled service holds no port.
std::string status_word_text(unsigned int word, bool listening_now);

// Client side: sends one request line to the host serving base_dir and
// reads the whole reply. 0 answered; 1 when no host answered or the host
// refused this user, said on standard error unless quiet.
int control_socket_request(const std::string &base_dir, const std::string &request, std::string *reply,
                           bool quiet);

// Client side: sends the request to the host serving base_dir and prints
// the reply. Exit status: 0 answered, 1 no host, 2 usage.
int host_ctl_command(int argc, char **argv);
