/*
 * Compares a session's certificate fingerprint with a stored text, ignoring case; an empty text
 * receives the fingerprint instead, so it needs room for the whole field.
 */
#include "secure/certificates.h"
#include "textfile/text_routines.h"

int32_t fingerprint_check(CRYPT_SESSION session, char *stored) {
  cert_info info;
  if (!cert_info_get(session, cert_info_fingerprint, &info)) return -1;
  if (stored[0] == '\0') {
    copy_bounded(stored, info.fingerprint, sizeof info.fingerprint);
    return 2;
  }
  return text_equal_nocase(stored, info.fingerprint) ? 1 : 0;
}
