/*
 * Fetches the session's peer certificate and copies the selected parts into a cleared record, so a
 * part that cannot be read stays empty or 0 without failing the call.
 */
#include <cstdio>
#include <cstring>

#include "secure/attribute_value.h"
#include "secure/certificates.h"
#include "secure/cryptlib_binding.h"
#include "textfile/text_routines.h"

namespace {

// At most this many fingerprint bytes are kept (66 digits).
constexpr int fingerprint_bytes_max = 33;

// Fewer than four bytes leave *time unchanged; attribute_bytes cuts a longer value to its first
// four.
void read_time(CRYPT_CERTIFICATE cert, CRYPT_ATTRIBUTE_TYPE attribute, int32_t *time) {
  int32_t value = 0;
  if (attribute_bytes(cert, attribute, &value, sizeof value) == static_cast<int32_t>(sizeof value)) *time = value;
}

}  // namespace

int32_t cert_info_get(CRYPT_SESSION session, int32_t selector, cert_info *info) {
  std::memset(info, 0, sizeof *info);
  CRYPT_CERTIFICATE cert = 0;
  // The certificate handle belongs to the session and goes with it.
  if (!cryptlib.cryptGetAttribute || cryptlib.cryptGetAttribute(session, CRYPT_SESSATTR_PEER_CERTIFICATE, &cert) < 0)
    return 0;
  if (selector & cert_info_subject) {
    char name[1024];
    // Selects the subject's name, since the DN text read next is that of the currently selected
    // name.
    if (cryptlib.cryptSetAttribute) cryptlib.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_NAME, CRYPT_UNUSED);
    if (attribute_text(cert, CRYPT_CERTATTR_DN_TEXT, name, sizeof name) > 0)
      copy_bounded(info->subject_name, name, sizeof info->subject_name);
  }
  if (selector & cert_info_validity) {
    read_time(cert, CRYPT_CERTATTR_VALID_FROM, &info->valid_from);
    read_time(cert, CRYPT_CERTATTR_VALID_TO, &info->valid_to);
  }
  if (selector & cert_info_fingerprint) {
    unsigned char digest[fingerprint_bytes_max];
    int32_t count = attribute_bytes(cert, CRYPT_CERTATTR_FINGERPRINT, digest, sizeof digest);
    // Each call writes two digits and a zero that the next pair overwrites: 0A, FF become "0AFF".
    // Byte 33 starts at offset 64, so its zero lands on the last of the 67 bytes. A count of -1
    // skips the loop.
    for (int32_t i = 0; i < count; ++i) std::snprintf(info->fingerprint + 2 * i, 3, "%02X", digest[i]);
  }
  return 1;
}
