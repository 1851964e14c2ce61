// Whether a port listens, and whether it could: the host's view of its
// listener from outside the module.
#pragma once

#include <string>

// Whether this process holds a TCP socket listening on a port, read from
// the kernel's socket tables (/proc/self/net/tcp and tcp6, which a
// hardened service's private /proc keeps) and this process's
// descriptors. Watching from outside, without connecting, keeps the check
// from counting as a client of the service.
bool process_listens_on(unsigned port);

// Binds a TCP socket to port on every IPv4 address, as the module's
// listener will (address reuse on, so that connections of an earlier run
// waiting out their close do not count), and lets it go at once. 0 when
// the bind works, else its errno.
int listen_check_bind(unsigned port);

// What an operator is told of a failed bind of port (error an errno),
// named as what: "port 106 is in use by another program", "TLS port 706:
// Permission denied".
std::string listen_check_failure_text(const char *what, unsigned port, int error);
