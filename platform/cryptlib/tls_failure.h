// Turns a failed TLS operation into the details a session reports: a
// status, an error type, the underlying code and a message a person can
// act on. The message's first sentence carries the gist, since callers
// often show only its first 40 to 60 characters.
#pragma once

#include <string>

#include <openssl/ssl.h>

namespace cl32 {

struct tls_failure {
  int status;
  int type;
  int code;
  std::string message;
};

// ssl_error is SSL_get_error's answer, os_error the socket's errno (0 for
// an orderly end of the connection). verified: the peer's certificate was
// checked (a client verifying its server); only then does a failed check
// explain the failure. Reads the thread's OpenSSL error queue and clears it.
tls_failure describe_handshake_failure(SSL *ssl, int ssl_error, int os_error, bool server_without_key,
                                       bool verified);
// `reading` tells a read from a write.
tls_failure describe_transfer_failure(int ssl_error, int os_error, bool reading);
// The handshake or a write took longer than `wait_ms`.
tls_failure describe_timeout(bool handshake, int wait_ms);

}  // namespace cl32
