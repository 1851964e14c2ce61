/*
 * Reads an attribute through a local buffer, so the caller's size limits just the final copy and
 * not what the library may deliver.
 */
#include "secure/attribute_value.h"

#include <cstring>

#include "secure/cryptlib_binding.h"

int32_t attribute_bytes(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, void *out, int32_t size) {
  if (!cryptlib.cryptGetAttributeString || size <= 0) return -1;
  // Ask the length first, so the value is only read into a buffer known to
  // hold it.
  char value[CRYPT_MAX_TEXTSIZE];
  int length = 0;
  if (cryptlib.cryptGetAttributeString(object, attribute, nullptr, &length) < 0) return -1;
  if (length < 0 || length > static_cast<int>(sizeof value)) return -1;
  if (cryptlib.cryptGetAttributeString(object, attribute, value, &length) < 0) return -1;
  // The second call writes length again, so it is checked again before the copy.
  if (length < 0 || length > static_cast<int>(sizeof value)) return -1;
  if (length > size) length = size;
  std::memcpy(out, value, static_cast<size_t>(length));
  return length;
}

int32_t attribute_text(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, char *text, int32_t size) {
  if (size <= 0) return -1;
  // One byte is kept for the zero. With size 1 the request is for 0 bytes, which answers -1 and
  // leaves an empty text.
  int32_t length = attribute_bytes(object, attribute, text, size - 1);
  text[length > 0 ? length : 0] = '\0';
  return length;
}
