// Questions about a connection's TLS state, and the end of its session.
#include "netlib/tcp_conn.h"
#include "secure/certificates.h"
#include "secure/cryptlib_binding.h"
#include "secure/tls_session.h"
#include "textfile/text_routines.h"

int32_t tls_is_secure(tcp_conn *conn) { return conn && (conn->flags & secure) ? 1 : 0; }

int32_t tls_cipher_text(tcp_conn *conn, char *text) {
  if (!tls_is_secure(conn)) {
    copy_bounded(text, "Channel not secure", cipher_description_size);
    return 0;
  }
  return cipher_description(conn->tls_session, text);
}

void tls_end(tcp_conn *conn) {
  if (!tls_is_secure(conn)) return;
  // An unbound cryptDestroySession counts as success, so the state below is cleared either way.
  int32_t status = cryptlib.cryptDestroySession ? cryptlib.cryptDestroySession(conn->tls_session) : CRYPT_OK;
  if (status < 0) tcp_transcript(conn, "23: Error %d destroying CryptLib session.", status);
  // A failed destroy is only reported: the handle and the flag go regardless, so a second call
  // returns at the first check and does not destroy the session twice.
  conn->tls_session = 0;
  conn->flags &= ~secure;
}
