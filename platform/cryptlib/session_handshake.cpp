// Activating a session: the TLS handshake over the session's socket, as
// client (checking the server's certificate and name unless told not to)
// or as server (presenting the key's certificate).
#include <arpa/inet.h>

#include <chrono>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "object_kinds.h"
#include "socket_io.h"
#include "tls_failure.h"

namespace cl32 {

namespace {

bool is_ip_address(const std::string &name) {
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

int setup_failure(session_object &s, const char *what) {
  ERR_clear_error();
  return s.fail(CRYPT_ERROR_FAILED, CRYPT_SESSATTR_ACTIVE, CRYPT_ERRTYPE_NONE, 0,
                std::string("The TLS session could not be set up: ") + what + ".");
}

int prepare_client(session_object &s) {
  if (s.verify_peer && s.server_name.empty())
    return s.fail(CRYPT_ERROR_NOTINITED, CRYPT_SESSATTR_SERVER_NAME, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                  "No server name to check the server's certificate against; set one.");
  std::string why;
  s.ctx = client_context_get(s.verify_peer, &why);
  if (!s.ctx) return setup_failure(s, why.c_str());
  SSL_CTX *ctx = s.ctx.get();
  s.ssl.reset(SSL_new(ctx));
  if (!s.ssl) return setup_failure(s, "out of memory");
  SSL_set_connect_state(s.ssl.get());
  bool ip = is_ip_address(s.server_name);
  // Server name indication carries host names only, never addresses.
  if (!s.server_name.empty() && !ip && SSL_set_tlsext_host_name(s.ssl.get(), s.server_name.c_str()) != 1)
    return setup_failure(s, "the server name is not usable");
  if (s.verify_peer) {
    // A name is found only among the subject alternative names: a
    // certificate that names its host only in the subject's common name is
    // refused, as current clients refuse it.
    SSL_set_hostflags(s.ssl.get(), X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl.get()), s.server_name.c_str())
                : SSL_set1_host(s.ssl.get(), s.server_name.c_str());
    if (ok != 1) return setup_failure(s, "the server name cannot be checked");
  }
  return CRYPT_OK;
}

// A server without a key still gets an SSL, from a context of its own, so
// that its handshake fails the way the peer and the caller expect.
int prepare_server(session_object &s) {
  if (s.private_key) {
    std::lock_guard<std::mutex> guard(s.private_key->lock);
    std::string why;
    s.ctx = server_context_get(*s.private_key, &why);
    if (!s.ctx) return setup_failure(s, why.c_str());
  } else {
    s.ctx.reset(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!s.ctx) return setup_failure(s, "out of memory");
    SSL_CTX_set_min_proto_version(s.ctx.get(), TLS1_2_VERSION);
  }
  SSL_CTX *ctx = s.ctx.get();
  s.ssl.reset(SSL_new(ctx));
  if (!s.ssl) return setup_failure(s, "out of memory");
  SSL_set_accept_state(s.ssl.get());
  if (!option_session_tickets()) {
    // No ticket is issued, and with no session cache none is accepted.
    SSL_set_options(s.ssl.get(), SSL_OP_NO_TICKET);
    SSL_set_num_tickets(s.ssl.get(), 0);
  }
  return CRYPT_OK;
}

// The handshake proper, bounded by the session's wait.
int run_handshake(session_object &s) {
  SSL *ssl = s.ssl.get();
  auto deadline = session_clock::now() + std::chrono::milliseconds(s.wait_ms);
  // Without peer verification the chain's check result means nothing.
  bool verified = !s.server() && s.verify_peer;
  for (;;) {
    ERR_clear_error();
    int result = SSL_do_handshake(ssl);
    if (result == 1) return CRYPT_OK;
    int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      int left = remaining_ms(deadline);
      int ready = left > 0 ? socket_wait(s.socket, error == SSL_ERROR_WANT_WRITE, left) : 0;
      if (ready > 0) continue;
      if (ready == 0) return session_failed(s, CRYPT_SESSATTR_ACTIVE, describe_timeout(true, s.wait_ms));
      return session_failed(s, CRYPT_SESSATTR_ACTIVE, describe_handshake_failure(ssl, SSL_ERROR_SYSCALL, errno, false, verified));
    }
    int os_error = socket_bio_last_error(SSL_get_rbio(ssl));
    tls_failure failure = describe_handshake_failure(ssl, error, os_error, s.server() && !s.private_key, verified);
    int locus = failure.type == CRYPT_ERRTYPE_ATTR_ABSENT ? CRYPT_SESSATTR_PRIVATE_KEY
                : failure.type == CRYPT_ERRTYPE_CONSTRAINT ? CRYPT_SESSATTR_PEER_CERTIFICATE
                                                           : CRYPT_SESSATTR_ACTIVE;
    return session_failed(s, locus, failure);
  }
}

}  // namespace

int session_activate(session_object &s) {
  if (s.attempted)
    return s.fail(CRYPT_ERROR_INITED, CRYPT_SESSATTR_ACTIVE, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                  "The session has been activated already.");
  if (s.socket < 0)
    return s.fail(CRYPT_ERROR_NOTINITED, CRYPT_SESSATTR_NETWORK_SOCKET, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                  "Set the network socket before activating the session.");
  s.attempted = true;
  int status = s.server() ? prepare_server(s) : prepare_client(s);
  if (status == CRYPT_OK) {
    BIO *bio = socket_bio_new(s.socket);
    if (!bio) {
      status = setup_failure(s, "out of memory");
    } else {
      SSL_set_bio(s.ssl.get(), bio, bio);
      status = run_handshake(s);
    }
  }
  if (status != CRYPT_OK) {
    // A session whose activation failed cannot be activated again.
    if (s.failed_status == CRYPT_OK) s.failed_status = status;
    return status;
  }
  s.active = true;
  return CRYPT_OK;
}

}  // namespace cl32
