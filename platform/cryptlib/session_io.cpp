// Data through an established session: cryptPushData collects, cryptFlushData
// sends, cryptPopData delivers what has arrived within the session's read
// wait (the library option as it was when the session got its socket).
#include <algorithm>
#include <chrono>
#include <cstring>

#include <openssl/err.h>

#include "entries.h"
#include "object_kinds.h"
#include "socket_io.h"
#include "tls_failure.h"

namespace cl32 {

namespace {

// One TLS record's worth of data is collected before a push flushes by itself.
constexpr size_t max_pending = 16384;

using clock = session_clock;

int require_usable(session_object &s) {
  if (!s.active) {
    if (s.failed_status != CRYPT_OK) return s.failed_status;
    return s.fail(CRYPT_ERROR_NOTINITED, CRYPT_SESSATTR_ACTIVE, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                  "The session is not active; activate it first.");
  }
  // After a failure the session stays failed; its details stay those of
  // the failure that ended it.
  return s.failed_status;
}

int flush_pending(session_object &s) {
  if (s.pending_output.empty()) return CRYPT_OK;
  SSL *ssl = s.ssl.get();
  auto deadline = clock::now() + std::chrono::milliseconds(s.wait_ms);
  for (;;) {
    ERR_clear_error();
    size_t written = 0;
    // The same bytes are offered again after a retry, as OpenSSL requires.
    if (SSL_write_ex(ssl, s.pending_output.data(), s.pending_output.size(), &written) == 1) {
      s.pending_output.clear();
      return CRYPT_OK;
    }
    int error = SSL_get_error(ssl, 0);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      int left = remaining_ms(deadline);
      int ready = left > 0 ? socket_wait(s.socket, error == SSL_ERROR_WANT_WRITE, left) : 0;
      if (ready > 0) continue;
      if (ready == 0) return session_failed(s, 0, describe_timeout(false, s.wait_ms));
      return session_failed(s, 0, describe_transfer_failure(SSL_ERROR_SYSCALL, errno, false));
    }
    return session_failed(s, 0, describe_transfer_failure(error, socket_bio_last_error(SSL_get_wbio(ssl)), false));
  }
}

}  // namespace


}  // namespace cl32

using namespace cl32;

C_RET cryptPushData(CRYPT_HANDLE object, const void *data, int length, int *bytes_copied) {
  if (bytes_copied) *bytes_copied = 0;
  if (!data) return CRYPT_ERROR_PARAM2;
  if (length < 0) return CRYPT_ERROR_PARAM3;
  if (!bytes_copied) return CRYPT_ERROR_PARAM4;
  return with_object<session_object>(object, object_kind::session, 1, [&](session_object &s) {
    if (int status = require_usable(s); status != CRYPT_OK) return status;
    if (s.pending_output.size() >= max_pending)
      if (int status = flush_pending(s); status != CRYPT_OK) return status;
    size_t take = std::min(max_pending - s.pending_output.size(), static_cast<size_t>(length));
    s.pending_output.append(static_cast<const char *>(data), take);
    *bytes_copied = static_cast<int>(take);
    return CRYPT_OK;
  });
}

C_RET cryptFlushData(CRYPT_HANDLE object) {
  return with_object<session_object>(object, object_kind::session, 1, [&](session_object &s) {
    if (int status = require_usable(s); status != CRYPT_OK) return status;
    return flush_pending(s);
  });
}

C_RET cryptPopData(CRYPT_HANDLE object, void *data, int length, int *bytes_copied) {
  if (bytes_copied) *bytes_copied = 0;
  if (!data) return CRYPT_ERROR_PARAM2;
  if (length <= 0) return CRYPT_ERROR_PARAM3;
  if (!bytes_copied) return CRYPT_ERROR_PARAM4;
  return with_object<session_object>(object, object_kind::session, 1, [&](session_object &s) {
    if (int status = require_usable(s); status != CRYPT_OK) return status;
    SSL *ssl = s.ssl.get();
    auto deadline = clock::now() + std::chrono::seconds(s.read_wait_seconds);
    for (;;) {
      ERR_clear_error();
      size_t got = 0;
      if (SSL_read_ex(ssl, data, static_cast<size_t>(length), &got) == 1) {
        *bytes_copied = static_cast<int>(got);
        return CRYPT_OK;
      }
      int error = SSL_get_error(ssl, 0);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        int left = remaining_ms(deadline);
        if (left == 0) return CRYPT_OK;  // nothing yet: 0 bytes
        int ready = socket_wait(s.socket, error == SSL_ERROR_WANT_WRITE, left);
        if (ready >= 0) continue;
        return session_failed(s, 0, describe_transfer_failure(SSL_ERROR_SYSCALL, errno, true));
      }
      return session_failed(s, 0, describe_transfer_failure(error, socket_bio_last_error(SSL_get_rbio(ssl)), true));
    }
  });
}
