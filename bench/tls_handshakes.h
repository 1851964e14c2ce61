// TLS handshakes, full and resumed, at 32 clients: the host's TLS port
// beside its plain port, and, when stunnel4 is installed, stunnel in front
// of the minimal server, side by side in one private network namespace.
// Greeting and QUIT only, so that the handshake is what is measured: the
// rate, the share of offered sessions that were resumed, the server's
// processor time per session, and the resident memory of an idle TLS
// connection. Bounded in sessions and seconds.
#pragma once

#include <string>

// Prints the rows and the goals. Answers 0 when measured, 1 when the host
// could not be started.
int run_tls_handshakes(const std::string &host_program, const std::string &minimal_program, bool quick);
