// TLS sessions: creation, the attributes set before activation, the peer's
// certificate, and the end of a session.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <openssl/err.h>

#include "entries.h"
#include "object_kinds.h"
#include "socket_io.h"
#include "tls_failure.h"

namespace cl32 {

namespace {

constexpr size_t max_server_name = 255;

// Checks in turn that the descriptor is a socket, that it is a stream and that it is connected. It
// records a failure in the session but does not store the descriptor; set_int does that after
// success.
int check_socket(session_object &s, int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  // A negative descriptor never reaches getsockopt, so errno says nothing about it and EBADF is
  // supplied instead.
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    int code = fd < 0 ? EBADF : errno;
    return s.fail(CRYPT_ERROR_PARAM3, CRYPT_SESSATTR_NETWORK_SOCKET, CRYPT_ERRTYPE_ATTR_VALUE, code,
                  "Socket " + std::to_string(fd) + " is not a usable socket: " + std::strerror(code) + ".");
  }
  // No system call failed here, so EPROTOTYPE is chosen to give the caller a fitting code.
  if (type != SOCK_STREAM)
    return s.fail(CRYPT_ERROR_PARAM3, CRYPT_SESSATTR_NETWORK_SOCKET, CRYPT_ERRTYPE_ATTR_VALUE, EPROTOTYPE,
                  "Socket " + std::to_string(fd) + " is not a stream socket; TLS needs a TCP connection.");
  sockaddr_storage peer;
  socklen_t peer_length = sizeof peer;
  // Only success matters; the address is not used. A listening or unconnected socket fails here.
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) != 0) {
    int code = errno;
    return s.fail(CRYPT_ERROR_PARAM3, CRYPT_SESSATTR_NETWORK_SOCKET, CRYPT_ERRTYPE_ATTR_VALUE, code,
                  "Socket " + std::to_string(fd) + " is not connected: " + std::strerror(code) + ".");
  }
  return CRYPT_OK;
}

// Accepts a key context only when it holds a key and a matching certificate, so the mistake shows
// when the key is set and not during the handshake.
int set_private_key(session_object &s, int handle) {
  if (!s.server())
    return s.fail(CRYPT_ERROR_PARAM2, CRYPT_SESSATTR_PRIVATE_KEY, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                  "Only a server session takes a private key.");
  auto key = object_find_as<context_object>(handle, object_kind::context);
  if (!key)
    return s.fail(CRYPT_ERROR_PARAM3, CRYPT_SESSATTR_PRIVATE_KEY, CRYPT_ERRTYPE_ATTR_VALUE, handle,
                  "The private key handle " + std::to_string(handle) + " names no key context.");
  // The session's lock is already held, so the order is session first, then key context. Code that
  // locks a key context and then a session could deadlock with this.
  std::lock_guard<std::mutex> guard(key->lock);
  if (!key->key)
    return s.fail(CRYPT_ERROR_NOTINITED, CRYPT_SESSATTR_PRIVATE_KEY, CRYPT_ERRTYPE_ATTR_VALUE, handle,
                  "The key context holds no key.");
  // X509_check_private_key answers 1 only if the certificate's public key belongs to this private
  // key.
  if (!key->certificate || X509_check_private_key(key->certificate.get(), key->key.get()) != 1)
    return s.fail(CRYPT_ERROR_NOTINITED, CRYPT_SESSATTR_PRIVATE_KEY, CRYPT_ERRTYPE_ATTR_VALUE, handle,
                  "The private key has no certificate to present; read it from a keyset that stores both.");
  // The shared pointer keeps the key context alive even if its handle is destroyed before the
  // session ends.
  s.private_key = key;
  return CRYPT_OK;
}

// Answers CRYPT_OK while settings may still change. It tests `attempted`, not `active`, so a
// failed handshake fixes the settings too.
int refuse_when_active(session_object &s, int attribute) {
  if (!s.attempted) return CRYPT_OK;
  return s.fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                "The session has been activated; its settings can no longer change.");
}

// Sends close notify without waiting for the peer's answer.
void end_session(session_object &s) {
  // Close notify makes sense only on an established connection. OpenSSL forbids SSL_shutdown after
  // a fatal error, hence the test of `failed_status`.
  if (!s.ssl || !s.active || s.failed_status != CRYPT_OK) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int result = SSL_shutdown(s.ssl.get());
    // 0 means that the notify went out and the peer's has not arrived, 1 that both are done;
    // either is enough here.
    if (result >= 0) break;
    int error = SSL_get_error(s.ssl.get(), result);
    // If the socket cannot take the notify yet, one wait and a second attempt follow, so that an
    // unresponsive peer cannot hold up the destructor for long.
    if (error != SSL_ERROR_WANT_WRITE || socket_wait(s.socket, true, 1000) != 1) break;
  }
  // OpenSSL's error queue belongs to the thread; entries left behind could be mistaken for the
  // failure of another session's next call.
  ERR_clear_error();
}

}  // namespace

// The body runs before the members are destroyed, so `ssl` is still usable for the close notify.
// Removing the peer certificate takes the table lock, so a session must not be destroyed while
// that lock is held. The socket is not closed here.
session_object::~session_object() {
  end_session(*this);
  if (peer_certificate) object_remove(peer_certificate, object_kind::certificate);
}

int session_failed(session_object &s, int locus, const tls_failure &failure) {
  // Besides being reported to later calls, this status stops end_session from sending a close
  // notify.
  s.failed_status = failure.status;
  return s.fail(failure.status, locus, failure.type, failure.code, failure.message);
}

// Socket, key, peer verification and wait time must be set before activation; each of these cases
// asks refuse_when_active first.
int session_object::set_int(int attribute, int value) {
  switch (attribute) {
    case CRYPT_SESSATTR_ACTIVE:
      if (value != 1)
        return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, value,
                    "A session is activated with the value 1; destroy it to end it.");
      return session_activate(*this);
    case CRYPT_SESSATTR_NETWORK_SOCKET:
      if (int status = refuse_when_active(*this, attribute); status != CRYPT_OK) return status;
      if (socket >= 0)
        return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0, "The session has a socket already.");
      if (int status = check_socket(*this, value); status != CRYPT_OK) return status;
      // Stored only after the check, so a refused socket leaves the field at -1 and another one
      // can be tried.
      socket = value;
      return CRYPT_OK;
    case CRYPT_SESSATTR_PRIVATE_KEY:
      if (int status = refuse_when_active(*this, attribute); status != CRYPT_OK) return status;
      if (private_key)
        return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0, "The session has a key already.");
      return set_private_key(*this, value);
    case CRYPT_SESSATTR_VERIFY_PEER:
      if (int status = refuse_when_active(*this, attribute); status != CRYPT_OK) return status;
      verify_peer = value != 0;
      return CRYPT_OK;
    case CRYPT_SESSATTR_WAIT_MS:
      if (int status = refuse_when_active(*this, attribute); status != CRYPT_OK) return status;
      // The bounds are inclusive: 1 and 3600000 are taken, 0 and 3600001 are refused.
      if (value < 1 || value > session_max_wait_ms)
        return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, value,
                    "A session waits 1 to 3600000 milliseconds for its peer.");
      wait_ms = value;
      return CRYPT_OK;
    default:
      return unknown_attribute(attribute);
  }
}

int session_object::set_text(int attribute, const std::string &value) {
  if (attribute != CRYPT_SESSATTR_SERVER_NAME) return unknown_attribute(attribute);
  if (int status = refuse_when_active(*this, attribute); status != CRYPT_OK) return status;
  if (server())
    return fail(CRYPT_ERROR_PARAM2, attribute, CRYPT_ERRTYPE_ATTR_VALUE, 0, "Only a client session names a server.");
  // 255 bytes pass and 256 do not. An embedded zero byte is refused because C string functions
  // would cut the name there.
  if (value.size() > max_server_name || value.find('\0') != std::string::npos)
    return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, static_cast<int>(value.size()),
                "A server name has 1 to 255 characters.");
  server_name = value;
  return CRYPT_OK;
}

int session_object::delete_attribute(int attribute) {
  if (attribute != CRYPT_SESSATTR_SERVER_NAME) return unknown_attribute(attribute);
  if (int status = refuse_when_active(*this, attribute); status != CRYPT_OK) return status;
  // An empty name counts as not set, here and in get_text.
  if (server_name.empty())
    return fail(CRYPT_ERROR_NOTFOUND, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "No server name is set.");
  server_name.clear();
  return CRYPT_OK;
}

int session_object::get_int(int attribute, int *value) {
  switch (attribute) {
    case CRYPT_SESSATTR_ACTIVE:
      *value = active;
      return CRYPT_OK;
    case CRYPT_SESSATTR_NETWORK_SOCKET:
      if (socket < 0)
        return fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "No socket is set.");
      *value = socket;
      return CRYPT_OK;
    case CRYPT_SESSATTR_VERIFY_PEER:
      *value = verify_peer;
      return CRYPT_OK;
    case CRYPT_SESSATTR_WAIT_MS:
      *value = wait_ms;
      return CRYPT_OK;
    // The key size and the two cipher names are context attributes that a session also answers,
    // for the cipher it negotiated.
    case CRYPT_CTXATTR_KEY_SIZE:
      return session_cipher_int(*this, attribute, value);
    case CRYPT_SESSATTR_PEER_CERTIFICATE: {
      if (!active)
        return fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The session is not active.");
      // The caller can destroy the certificate through its handle, so the remembered handle is
      // looked up again. If it is gone, a new object is made from the connection.
      if (peer_certificate && object_find_as<certificate_object>(peer_certificate, object_kind::certificate)) {
        *value = peer_certificate;
        return CRYPT_OK;
      }
      // This call returns a reference of its own, which passes to the new certificate object.
      x509_ptr cert(SSL_get1_peer_certificate(ssl.get()));
      if (!cert)
        return fail(CRYPT_ERROR_NOTFOUND, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The peer sent no certificate.");
      // The session keeps the handle and destroys it with itself.
      peer_certificate = certificate_add(std::move(cert));
      if (!peer_certificate) return CRYPT_ERROR_MEMORY;
      *value = peer_certificate;
      return CRYPT_OK;
    }
    default:
      return unknown_attribute(attribute);
  }
}

int session_object::get_text(int attribute, std::string &out) {
  switch (attribute) {
    case CRYPT_CTXATTR_ALGO_NAME:
    case CRYPT_CTXATTR_MODE_NAME:
      return session_cipher_text(*this, attribute, out);
    case CRYPT_SESSATTR_SERVER_NAME:
      if (server_name.empty())
        return fail(CRYPT_ERROR_NOTFOUND, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "No server name is set.");
      out = server_name;
      return CRYPT_OK;
    default:
      return unknown_attribute(attribute);
  }
}

}  // namespace cl32

using namespace cl32;

// Makes a bare session; socket, key or server name follow as attributes before activation. The
// handle is set to 0 ahead of the remaining checks, so a refused call does not leave an old value
// in it.
C_RET cryptCreateSession(CRYPT_SESSION *session, CRYPT_USER user, CRYPT_SESSION_TYPE type) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  if (!session) return CRYPT_ERROR_PARAM1;
  *session = 0;
  if (user != CRYPT_UNUSED) return CRYPT_ERROR_PARAM2;
  if (type != CRYPT_SESSTYPE_TLS_CLIENT && type != CRYPT_SESSTYPE_TLS_SERVER) return CRYPT_ERROR_PARAM3;
  auto object = std::make_shared<session_object>();
  // The type is set before object_add, because other threads can reach the object once it is in
  // the table.
  object->type = type;
  int handle = object_add(object);
  if (!handle) return CRYPT_ERROR_MEMORY;
  *session = handle;
  return CRYPT_OK;
}

C_RET cryptDestroySession(CRYPT_SESSION session) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  // This drops the table's reference. If another thread is still using the session, the close
  // notify and clean-up wait until that thread lets go.
  return object_remove(session, object_kind::session) ? CRYPT_OK : CRYPT_ERROR_PARAM1;
}
