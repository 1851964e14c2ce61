/*
 * Formats an object's algorithm, mode and key size as one line of text; a 16-byte key gives
 * "keysize 128 bits".
 */
#include <cstdio>

#include "secure/attribute_value.h"
#include "secure/certificates.h"
#include "secure/cryptlib_binding.h"

int32_t cipher_description(CRYPT_HANDLE object, char *text) {
  char algorithm[256];
  char mode[256];
  int key_size = 0;
  attribute_text(object, CRYPT_CTXATTR_ALGO_NAME, algorithm, sizeof algorithm);
  attribute_text(object, CRYPT_CTXATTR_MODE_NAME, mode, sizeof mode);
  // A missing entry or failed query still yields a description, with 0 bits as the size.
  if (!cryptlib.cryptGetAttribute || cryptlib.cryptGetAttribute(object, CRYPT_CTXATTR_KEY_SIZE, &key_size) < 0)
    key_size = 0;
  std::snprintf(text, cipher_description_size, "%s, %s mode, keysize %d bits", algorithm, mode, key_size * 8);
  return 1;
}
