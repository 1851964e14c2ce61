// Turning a connected tcp_conn into a secure one.
#include <cstring>

#include "netlib/ctime_text.h"
#include "netlib/tcp_conn.h"
#include "netlib/tls_error_details.h"
#include "netlib/winsock_binding.h"
#include "secure/certificates.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "secure/tls_session.h"

namespace {

// Clearing the handle makes a second call harmless and keeps the connection from naming a
// destroyed session.
void drop_session(tcp_conn *conn) {
  if (conn->tls_session && cryptlib.cryptDestroySession) cryptlib.cryptDestroySession(conn->tls_session);
  conn->tls_session = 0;
}

// Makes the session and, for a server, attaches the private key. On failure the connection is left
// with tls_session 0 and one transcript line is written.
int32_t create_session(tcp_conn *conn, key_record *key, bool server) {
  CRYPT_SESSION session = 0;
  int32_t status = cryptlib.cryptCreateSession
                       ? cryptlib.cryptCreateSession(&session, CRYPT_UNUSED,
                                                     server ? CRYPT_SESSTYPE_TLS_SERVER : CRYPT_SESSTYPE_TLS_CLIENT)
                       : tls_status_entry_missing;
  conn->tls_session = status < 0 ? 0 : session;
  // A server without a key passes this step; its failure shows only when the session is activated.
  if (status >= 0 && server && key) {
    status = cryptlib.cryptSetAttribute
                 ? cryptlib.cryptSetAttribute(session, CRYPT_SESSATTR_PRIVATE_KEY, key->private_key)
                 : tls_status_entry_missing;
    if (status < 0) drop_session(conn);
  }
  if (status < 0) {
    tcp_transcript(conn, "20: Error %d creating CryptLib session.", status);
    conn->tls_session = 0;
    return 0;
  }
  return 1;
}

// The send delay off and blocking mode on: the session reads and writes
// the socket itself.
int32_t make_socket_blocking(tcp_conn *conn) {
  int one = 1;
  u_long blocking = 0;
  winsock_setsockopt_fn set_option = winsock.setsockopt;
  winsock_ioctlsocket_fn control = winsock.ioctlsocket;
  // The result is ignored, because a send delay costs only time; the switch to blocking mode alone
  // decides success.
  if (set_option) set_option(conn->sock, WS_IPPROTO_TCP, WS_TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
  if (control && control(conn->sock, WS_FIONBIO, &blocking) == 0) return 1;
  tcp_transcript(conn, "25: SSL-level nonblocking failure, %X.", static_cast<unsigned>(winsock_last_error()));
  drop_session(conn);
  return 0;
}

// A null entry is answered as a status, so callers handle it in the same way as a refusal by the
// library.
int32_t set_session_attribute(tcp_conn *conn, CRYPT_ATTRIBUTE_TYPE attribute, int value) {
  return cryptlib.cryptSetAttribute ? cryptlib.cryptSetAttribute(conn->tls_session, attribute, value)
                                    : tls_status_entry_missing;
}

// The handshake waits as long as one read or write of the connection.
int handshake_wait_ms(const tcp_conn *conn) {
  // One hour in milliseconds. The cap also keeps the unsigned timeout within int: 4294967295 would
  // otherwise turn into -1, but comes out as 3600000.
  constexpr uint32_t longest = 3600000;
  // A timeout of 0 means the default, which is kept in seconds and so is multiplied by 1000.
  uint32_t wait = conn->timeout_ms ? conn->timeout_ms : tcp_default_timeout_s * 1000;
  return static_cast<int>(wait < longest ? wait : longest);
}

void set_server_name(tcp_conn *conn, const char *server_name) {
  char peer[16];
  // Only a null name falls back to the peer's address; an empty one is kept, and then no name is
  // set at all.
  if (!server_name) server_name = tcp_peer_address(conn, peer) ? peer : nullptr;
  if (server_name && *server_name && cryptlib.cryptSetAttributeString)
    cryptlib.cryptSetAttributeString(conn->tls_session, CRYPT_SESSATTR_SERVER_NAME, server_name,
                                     static_cast<int>(std::strlen(server_name)));
}

void write_session_lines(tcp_conn *conn, bool server) {
  // Without a transcript to write to, the cipher and certificate queries are skipped.
  if (!conn->transcript_on || !conn->transcript_name[0]) return;
  char cipher[cipher_description_size];
  cipher_description(conn->tls_session, cipher);
  tcp_transcript(conn, "[*] SSL/TLS session established: %s", cipher);
  cert_info info;
  // The certificate lines are for the client role, where they describe the server; a certificate
  // that cannot be read omits them without failing the connection.
  if (server || !cert_info_get(conn->tls_session, cert_info_all, &info)) return;
  tcp_transcript(conn, "[*] Certificate user is %s", info.subject_name[0] ? info.subject_name : "unavailable");
  char from[64];
  char to[64];
  tcp_transcript(conn, "[*] Certificate is valid from %s to %s", calendar_time_text(info.valid_from, from, sizeof from),
                 calendar_time_text(info.valid_to, to, sizeof to));
  tcp_transcript(conn, "[*] Certificate fingerprint is %.40s", info.fingerprint[0] ? info.fingerprint : "unavailable");
}

}  // namespace

// Runs in a fixed order: create the session, make the socket blocking, hand it over, set name,
// verification and wait, then activate. The settings must precede activation, because that step
// performs the handshake. Every failure path leaves no session behind and the secure flag unset.
int32_t tls_start(tcp_conn *conn, key_record *key, const char *server_name, uint32_t flags) {
  bool server = (flags & tls_server_role) != 0;
  if (!create_session(conn, key, server)) return 0;
  if (!make_socket_blocking(conn)) return 0;
  // Set on CRYPT_UNUSED and not on this session, so the value chosen by the latest tls_start
  // applies library-wide.
  if (cryptlib.cryptSetAttribute)
    cryptlib.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_READ_WAIT, (flags & tls_no_read_wait) ? 0 : 1);

  int32_t status = set_session_attribute(conn, CRYPT_SESSATTR_NETWORK_SOCKET, static_cast<int>(conn->sock));
  if (status < 0) {
    tls_error_detail detail;
    // The details are read from the session, so this must come before drop_session destroys it.
    tls_error_details(conn->tls_session, &detail);
    tcp_transcript(conn, "21: Error %d adding socket to CryptLib session (locus %d, type %d, code %d, '%.40s')",
                   status, detail.locus, detail.type, detail.code, detail.message);
    drop_session(conn);
    return 0;
  }
  if (!server) {
    set_server_name(conn, server_name);
    // Both must agree: the flag can switch verification off for this connection, but cannot switch
    // it on when the default is off.
    bool verify = !(flags & tls_skip_peer_verification) && tls_peer_verification();
    set_session_attribute(conn, CRYPT_SESSATTR_VERIFY_PEER, verify ? 1 : 0);
  }
  // Bounds the handshake that the next step starts; set later, it would not apply to it.
  set_session_attribute(conn, CRYPT_SESSATTR_WAIT_MS, handshake_wait_ms(conn));
  status = set_session_attribute(conn, CRYPT_SESSATTR_ACTIVE, 1);
  if (status < 0) {
    tls_error_detail detail;
    tls_error_details(conn->tls_session, &detail);
    tcp_transcript(conn, "22: Error %d activating SSL session (locus %d, type %d, code %d, '%.60s')", status,
                   detail.locus, detail.type, detail.code, detail.message);
    drop_session(conn);
    return 0;
  }
  // Reached only after a completed handshake, when the cipher and the peer's certificate are
  // known.
  write_session_lines(conn, server);
  // Set last, so a connection is marked secure only once its session is established.
  conn->flags |= secure;
  return 1;
}
