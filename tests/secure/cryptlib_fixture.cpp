/*
 * Reads text attributes and builds a self-signed certificate through the cryptlib entry table, so
 * the library must be loaded first, as CryptlibTest does before each test. Refusals come back as
 * text or as false, not as test failures, which leaves it to the caller to assert on them.
 */
#include "cryptlib_fixture.h"

#include <cstdio>
#include <cstring>

namespace secure_test {

std::string text_attribute(CRYPT_HANDLE object, int attribute) {
  char value[CRYPT_MAX_TEXTSIZE];
  int length = 0;
  int status = cryptlib.cryptGetAttributeString(object, attribute, value, &length);
  if (status != CRYPT_OK) return "<status " + std::to_string(status) + ">";
  // The length comes from the library, so the value needs no terminator and may hold zero bytes,
  // as a binary fingerprint can.
  return std::string(value, static_cast<size_t>(length));
}

std::string error_message(CRYPT_HANDLE object) { return text_attribute(object, CRYPT_ATTR_ERROR_MESSAGE); }

std::string hex(const std::string &bytes) {
  std::string text;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    text += digits;
  }
  return text;
}

bool make_key_and_certificate(const std::string &common_name, CRYPT_CONTEXT *key, CRYPT_CERTIFICATE *cert) {
  const cryptlib_entry_table &c = cryptlib;
  *key = 0;
  *cert = 0;
  if (c.cryptCreateContext(key, CRYPT_UNUSED, CRYPT_ALGO_RSA) != CRYPT_OK) return false;
  // 11 counts "Private key" without its terminator. The label has to be there before the key is
  // generated.
  if (c.cryptSetAttributeString(*key, CRYPT_CTXATTR_LABEL, "Private key", 11) != CRYPT_OK) return false;
  if (c.cryptGenerateKey(*key) != CRYPT_OK) return false;
  if (c.cryptCreateCert(cert, CRYPT_UNUSED, CRYPT_CERTTYPE_CERTIFICATE) != CRYPT_OK) return false;
  if (c.cryptSetAttribute(*cert, CRYPT_CERTATTR_SELF_SIGNED, 1) != CRYPT_OK) return false;
  if (c.cryptSetAttribute(*cert, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY, *key) != CRYPT_OK) return false;
  if (c.cryptSetAttributeString(*cert, CRYPT_NAMEATTR_COMMON_NAME, common_name.data(),
                                static_cast<int>(common_name.size())) != CRYPT_OK)
    return false;
  return c.cryptSignCert(*cert, *key) == CRYPT_OK;
}

}  // namespace secure_test
