#include "netlib/tls_error_details.h"

#include <cstring>

#include "secure/cryptlib_binding.h"

namespace {
constexpr CRYPT_ATTRIBUTE_TYPE error_type_attribute = 10;
constexpr CRYPT_ATTRIBUTE_TYPE error_locus_attribute = 11;
constexpr CRYPT_ATTRIBUTE_TYPE internal_code_attribute = 12;
constexpr CRYPT_ATTRIBUTE_TYPE internal_message_attribute = 13;
}  // namespace

void tls_error_details(int32_t session, tls_error_detail *detail) {
  std::memset(detail, 0, sizeof *detail);
  if (cryptlib.cryptGetAttribute) {
    cryptlib.cryptGetAttribute(session, error_locus_attribute, &detail->locus);
    cryptlib.cryptGetAttribute(session, error_type_attribute, &detail->type);
    cryptlib.cryptGetAttribute(session, internal_code_attribute, &detail->code);
  }
  if (cryptlib.cryptGetAttributeString) {
    // Ask the length first (a null value gives it), so the text is only
    // read into a buffer known to hold it.
    char text[512];
    int length = 0;
    if (cryptlib.cryptGetAttributeString(session, internal_message_attribute, nullptr, &length) < 0) return;
    if (length <= 0 || length >= static_cast<int>(sizeof text)) return;
    if (cryptlib.cryptGetAttributeString(session, internal_message_attribute, text, &length) < 0) return;
    if (length > static_cast<int>(sizeof detail->message) - 1) length = sizeof detail->message - 1;
    if (length > 0) std::memcpy(detail->message, text, static_cast<size_t>(length));
    detail->message[length > 0 ? length : 0] = '\0';
  }
}
