/*
 * A chain of tests sorts each failed handshake or transfer, and the first match sets status, code
 * and message together. The evidence is the caller's SSL_get_error answer and errno plus the
 * oldest entry of the thread's OpenSSL error queue, so other OpenSSL calls made in between can
 * change the answer. The queue is emptied only once the message is built. The code field has no
 * single meaning: depending on the branch it holds an X509 verify result, an errno, an OpenSSL
 * reason or 0.
 */
#include "tls_failure.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "win32.h"

namespace cl32 {

namespace {

// ERR_reason_error_string answers null for a code it has no text for, and a std::string must not
// be built from null.
std::string reason_text(unsigned long error) {
  const char *text = ERR_reason_error_string(error);
  return text ? text : "unknown reason";
}

std::string network_text(int os_error) { return std::strerror(os_error); }

bool not_tls(int reason) {
  switch (reason) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
      return true;
    default:
      return false;
  }
}

// Has to be asked before the alert range test in describe_handshake_failure: the protocol version
// alert is reason 1070, offset 1000 plus alert 70, and would otherwise be reported as a plain
// refusal.
bool no_common_version(int reason) {
  return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_NO_PROTOCOLS_AVAILABLE ||
         reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION;
}

// Whole seconds are named as such and the rest stays in milliseconds: 30000 gives "30 seconds",
// 1500 gives "1500 ms".
std::string wait_text(int wait_ms) {
  if (wait_ms == 1000) return "1 second";
  if (wait_ms % 1000 == 0) return std::to_string(wait_ms / 1000) + " seconds";
  return std::to_string(wait_ms) + " ms";
}

}  // namespace

// The rejected certificate is tested first because the failed check also leaves a queue entry,
// which would end in the generic last branch without saying why. A null ssl, a server session or
// an unverified peer counts as X509_V_OK and skips that branch.
tls_failure describe_handshake_failure(SSL *ssl, int ssl_error, int os_error, bool server_without_key,
                                       bool verified) {
  tls_failure f{CRYPT_ERROR_FAILED, CRYPT_ERRTYPE_PEER, 0, ""};
  // OpenSSL records a check result even when it was told not to act on it.
  long verify = verified && ssl && !SSL_is_server(ssl) ? SSL_get_verify_result(ssl) : X509_V_OK;
  unsigned long error = ERR_peek_error();
  int reason = error ? ERR_GET_REASON(error) : 0;
  if (verify != X509_V_OK) {
    f = {CRYPT_ERROR_INVALID, CRYPT_ERRTYPE_CONSTRAINT, static_cast<int>(verify),
         std::string("Server certificate rejected: ") + X509_verify_cert_error_string(verify) +
             ". Trust its issuer in the system's store, connect by the name it was issued for, or turn "
             "verification off where the caller pins certificates itself."};
  } else if (ssl_error == SSL_ERROR_SYSCALL || ssl_error == SSL_ERROR_ZERO_RETURN || !error) {
    // An empty queue also leads here, whatever ssl_error says, so the branches further down have a
    // real reason to work with.
    if (os_error == 0)
      f = {CRYPT_ERROR_READ, CRYPT_ERRTYPE_PEER, 0,
           "Peer closed the connection during the TLS handshake (it may not speak TLS, or refused us)."};
    else
      f = {CRYPT_ERROR_READ, CRYPT_ERRTYPE_PEER, os_error,
           "Network error during the TLS handshake: " + network_text(os_error) + "."};
  } else if (reason == SSL_R_NO_SHARED_CIPHER && server_without_key) {
    // Must precede the general no-shared-cipher branch, which would blame the peer for a key
    // missing on this side.
    f = {CRYPT_ERROR_NOTINITED, CRYPT_ERRTYPE_ATTR_ABSENT, reason,
         "No private key for this server session, so no cipher could be agreed. Set the server's key "
         "before activating the session."};
  } else if (no_common_version(reason)) {
    // The same cause gives the same status in both roles: the side that
    // finds no version in common, and the side that hears its alert.
    f = {CRYPT_ERROR_NOTAVAIL, CRYPT_ERRTYPE_PEER, reason,
         "Peer offers no TLS version in common (TLS 1.2 or later is needed)."};
  } else if (not_tls(reason)) {
    f = {CRYPT_ERROR_BADDATA, CRYPT_ERRTYPE_PEER, reason,
         "Peer does not speak TLS (" + reason_text(error) + "). Check that the port serves TLS."};
  } else if (reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
    // OpenSSL reports a received alert as the offset plus the alert number, so reason 1040 less
    // 1000 is alert 40, handshake failure.
    f = {CRYPT_ERROR_PERMISSION, CRYPT_ERRTYPE_PEER, reason,
         std::string("Peer refused the handshake: ") + SSL_alert_desc_string_long(reason - SSL_AD_REASON_OFFSET) +
             " alert."};
  } else if (reason == SSL_R_NO_SHARED_CIPHER) {
    f = {CRYPT_ERROR_NOTAVAIL, CRYPT_ERRTYPE_PEER, reason, "Peer offers no cipher in common with this library."};
  } else {
    f = {CRYPT_ERROR_FAILED, CRYPT_ERRTYPE_PEER, reason, "TLS handshake failed: " + reason_text(error) + "."};
  }
  ERR_clear_error();
  return f;
}

tls_failure describe_transfer_failure(int ssl_error, int os_error, bool reading) {
  const char *what = reading ? "reading" : "writing";
  int status = reading ? CRYPT_ERROR_READ : CRYPT_ERROR_WRITE;
  unsigned long error = ERR_peek_error();
  tls_failure f{status, CRYPT_ERRTYPE_PEER, 0, ""};
  // Comes before the queue and errno are considered: a close notify is an orderly end, so it gets
  // CRYPT_ERROR_COMPLETE for reads and writes alike.
  if (ssl_error == SSL_ERROR_ZERO_RETURN) {
    f = {CRYPT_ERROR_COMPLETE, CRYPT_ERRTYPE_PEER, 0, "Peer ended the TLS session (close notify received)."};
  } else if (ssl_error == SSL_ERROR_SYSCALL || !error) {
    if (os_error == 0)
      f = {status, CRYPT_ERRTYPE_PEER, 0,
           std::string("Peer closed the connection without ending the TLS session, while ") + what + "."};
    else
      f = {status, CRYPT_ERRTYPE_PEER, os_error,
           "Network error while " + std::string(what) + ": " + network_text(os_error) + "."};
  } else {
    f = {CRYPT_ERROR_BADDATA, CRYPT_ERRTYPE_PEER, ERR_GET_REASON(error),
         "TLS protocol error while " + std::string(what) + ": " + reason_text(error) + "."};
  }
  ERR_clear_error();
  return f;
}

tls_failure describe_timeout(bool handshake, int wait_ms) {
  // Nothing is read from the queue here, but entries left in it would be taken for the cause of a
  // later failure.
  ERR_clear_error();
  if (handshake)
    return {CRYPT_ERROR_TIMEOUT, CRYPT_ERRTYPE_PEER, 0,
            "Peer did not complete the TLS handshake within " + wait_text(wait_ms) + "."};
  return {CRYPT_ERROR_TIMEOUT, CRYPT_ERRTYPE_PEER, 0,
          "Peer took no data for " + wait_text(wait_ms) + "; the session was given up."};
}

}  // namespace cl32
