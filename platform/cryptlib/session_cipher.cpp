// The cipher of an established session, described like a context's:
// algorithm name, mode name and key size in bytes.
#include <cctype>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "object_kinds.h"

namespace cl32 {

namespace {

// A null return means *status already carries the failure; on success *status is not written, so
// callers preset it to CRYPT_OK. The active flag is tested before s.ssl is used, and null is
// passed down the chain from one lookup to the next.
const EVP_CIPHER *session_cipher(session_object &s, int attribute, int *status) {
  const SSL_CIPHER *cipher = s.active ? SSL_get_current_cipher(s.ssl.get()) : nullptr;
  const EVP_CIPHER *evp = cipher ? EVP_get_cipherbynid(SSL_CIPHER_get_cipher_nid(cipher)) : nullptr;
  if (!evp)
    *status = s.fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                     "The session is not established, so it has no cipher.");
  return evp;
}

// ChaCha20-Poly1305 has no block mode, so it takes the default and reads as "stream".
const char *mode_name(const EVP_CIPHER *cipher) {
  switch (EVP_CIPHER_get_mode(cipher)) {
    case EVP_CIPH_GCM_MODE: return "GCM";
    case EVP_CIPH_CCM_MODE: return "CCM";
    case EVP_CIPH_CBC_MODE: return "CBC";
    case EVP_CIPH_CTR_MODE: return "CTR";
    case EVP_CIPH_ECB_MODE: return "ECB";
    case EVP_CIPH_CFB_MODE: return "CFB";
    case EVP_CIPH_OFB_MODE: return "OFB";
    default: return "stream";
  }
}

}  // namespace

// The key length is in bytes, 16 for AES-128 and 32 for AES-256; on failure *value is left as it
// was.
int session_cipher_int(session_object &s, int attribute, int *value) {
  int status = CRYPT_OK;
  const EVP_CIPHER *cipher = session_cipher(s, attribute, &status);
  if (cipher) *value = EVP_CIPHER_get_key_length(cipher);
  return status;
}

// Only the mode attribute is singled out; whatever else is asked for gets the algorithm name.
int session_cipher_text(session_object &s, int attribute, std::string &out) {
  int status = CRYPT_OK;
  const EVP_CIPHER *cipher = session_cipher(s, attribute, &status);
  if (!cipher) return status;
  if (attribute == CRYPT_CTXATTR_MODE_NAME) {
    out = mode_name(cipher);
  } else {
    // "aes-128-gcm" is AES, "chacha20-poly1305" is ChaCha20.
    std::string name = OBJ_nid2ln(EVP_CIPHER_get_nid(cipher));
    // Without a hyphen find gives npos, and substr then keeps the whole name.
    name = name.substr(0, name.find('-'));
    if (name == "chacha20") {
      out = "ChaCha20";
    } else {
      // The cast to unsigned char is needed because toupper is undefined for negative char values.
      for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      out = name;
    }
  }
  return CRYPT_OK;
}

}  // namespace cl32
