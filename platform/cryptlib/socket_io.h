// The session's access to its socket. The session never changes the
// socket's own blocking mode: it reads and writes with per-call
// non-blocking flags and waits with poll(), so every wait has a bound.
#pragma once

#include <chrono>

#include <openssl/bio.h>

namespace cl32 {

// A BIO over the socket (not owning it): reads with recv(MSG_DONTWAIT),
// writes with send(MSG_DONTWAIT | MSG_NOSIGNAL), so a closed peer gives an
// error and never a signal. Null when out of memory.
BIO *socket_bio_new(int fd);
// The errno of the BIO's last failed transfer, 0 after an orderly end.
int socket_bio_last_error(BIO *bio);
// Releases what socket_bio_new set up once (library unload).
void socket_bio_cleanup();

// Waits until the socket is readable (or writable); 1 ready, 0 time-out,
// -1 failure with errno set.
int socket_wait(int fd, bool for_write, int timeout_ms);

using session_clock = std::chrono::steady_clock;
// Milliseconds from now until the deadline; 0 once it has passed.
int remaining_ms(session_clock::time_point deadline);

}  // namespace cl32
