/*
 * Collects a session's last error into one record, three numbers and then the message text.
 */
#include "netlib/tls_error_details.h"

#include <cstring>

#include "secure/attribute_value.h"
#include "secure/cryptlib_binding.h"

void tls_error_details(int32_t session, tls_error_detail *detail) {
  // Needed because the statuses below are ignored: a failed read then shows as 0.
  std::memset(detail, 0, sizeof *detail);
  if (cryptlib.cryptGetAttribute) {
    cryptlib.cryptGetAttribute(session, CRYPT_ATTR_ERROR_LOCUS, &detail->locus);
    cryptlib.cryptGetAttribute(session, CRYPT_ATTR_ERROR_TYPE, &detail->type);
    cryptlib.cryptGetAttribute(session, CRYPT_ATTR_ERROR_CODE, &detail->code);
  }
  attribute_text(session, CRYPT_ATTR_ERROR_MESSAGE, detail->message, sizeof detail->message);
}
