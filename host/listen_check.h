// Whether this process holds a TCP socket listening on a port, read from
// the kernel's socket tables (/proc/self/net/tcp and tcp6, which a
// hardened service's private /proc keeps) and this process's
// descriptors. Watching from outside, without connecting, keeps the check
// from counting as a client of the service.
#pragma once

bool process_listens_on(unsigned port);
