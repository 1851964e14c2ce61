// TLS over a connection: tls_start hands a connected tcp_conn's socket to
// a cryptlib session, as client or as server, and runs the handshake; the
// connection is then `secure` and the transports move its data through the
// session until tls_end (performed by tcp_close) ends it. Every failure of
// tls_start writes one numbered line to the connection's transcript.
#pragma once

#include <cstdint>

struct tcp_conn;
struct key_record;

// Flags of tls_start.
constexpr uint32_t tls_server_role = 0x400;  // server role; without it, client role
// Sets the library-wide read wait to 0 (instead of 1 second): cryptPopData
// then answers at once when nothing has arrived.
constexpr uint32_t tls_no_read_wait = 0x200;
// Client role: this connection does not verify its server (the caller pins
// certificates itself, with fingerprint_check), whatever the default of
// tls_set_peer_verification. Other connections are not affected.
constexpr uint32_t tls_skip_peer_verification = 0x800;

// Makes the connection secure. Server role: key is the server's key record
// (may be null: the handshake then fails). Client role: server_name (or,
// when null, the peer's dotted address) is sent to the server and its
// certificate is checked against it, unless peer verification is off for
// this connection (tls_skip_peer_verification, or the default set with
// tls_set_peer_verification). The handshake waits for the peer at most the
// connection's timeout_ms. 1 when the session is established; 0 when not,
// with tls_session 0 and the connection plain (the caller closes it).
int32_t tls_start(tcp_conn *conn, key_record *key, const char *server_name, uint32_t flags);

// 1 when the connection is secure, else 0.
int32_t tls_is_secure(tcp_conn *conn);

// Secure connection: text (cipher_description_size bytes) receives the
// session's cipher description and the result is 1. Otherwise text
// receives "Channel not secure" and the result is 0.
int32_t tls_cipher_text(tcp_conn *conn, char *text);

// Ends the session of a secure connection (a failure to destroy it is
// written as line 23) and makes the connection plain; the socket stays open.
// Does nothing for a plain connection.
void tls_end(tcp_conn *conn);

// The default of peer verification for connections started from now on,
// on at load: the server's certificate chain is checked against the
// system's trust store and the server name against the certificate's
// subject alternative names (never its subject). It is process-wide: a
// caller that pins certificates on one connection passes
// tls_skip_peer_verification to that connection's tls_start instead of
// changing the default under other threads' connections. Answers the
// previous default. Safe from any thread; read at each tls_start.
int32_t tls_set_peer_verification(int32_t on);
int32_t tls_peer_verification(void);
