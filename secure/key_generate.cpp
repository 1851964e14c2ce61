#include <cstring>

#include "secure/cryptlib_binding.h"
#include "secure/keys.h"

namespace {

// A name component; an absent or empty text is not set and is no failure.
bool set_name_part(CRYPT_CERTIFICATE cert, CRYPT_ATTRIBUTE_TYPE attribute, const char *text) {
  if (!text || !*text) return true;
  return cryptlib.cryptSetAttributeString(cert, attribute, text, static_cast<int>(std::strlen(text))) >= 0;
}

// Each maker answers 1 only when its object was made and every step on it
// succeeded; the handle is set whenever the object exists, so that the
// caller destroys it either way.
int32_t create_certificate(CRYPT_CERTIFICATE *cert) {
  if (cryptlib.cryptCreateCert(cert, CRYPT_UNUSED, CRYPT_CERTTYPE_CERTIFICATE) < 0) {
    *cert = 0;
    return 0;
  }
  return cryptlib.cryptSetAttribute(*cert, CRYPT_CERTATTR_SELF_SIGNED, 1) >= 0;
}

int32_t create_key(CRYPT_CONTEXT *key) {
  if (cryptlib.cryptCreateContext(key, CRYPT_UNUSED, CRYPT_ALGO_RSA) < 0) {
    *key = 0;
    return 0;
  }
  return cryptlib.cryptSetAttributeString(*key, CRYPT_CTXATTR_LABEL, keyset_key_label,
                                          static_cast<int>(sizeof keyset_key_label - 1)) >= 0 &&
         cryptlib.cryptGenerateKey(*key) >= 0;
}

// Fills in the certificate for the key and signs it; a certificate that
// could not be signed stops everything after it, as a missing object does.
int32_t sign_certificate(CRYPT_CERTIFICATE cert, CRYPT_CONTEXT key, const char *common_name,
                         const char *organisation, const char *org_unit, const char *email) {
  // The common name is always offered; the library refuses to sign a
  // certificate without one (and refuses an empty or over-long one).
  if (!common_name) return 0;
  return cryptlib.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY, key) >= 0 &&
         cryptlib.cryptSetAttributeString(cert, CRYPT_NAMEATTR_COMMON_NAME, common_name,
                                          static_cast<int>(std::strlen(common_name))) >= 0 &&
         set_name_part(cert, CRYPT_NAMEATTR_ORGANISATION, organisation) &&
         set_name_part(cert, CRYPT_NAMEATTR_ORG_UNIT, org_unit) && set_name_part(cert, CRYPT_NAMEATTR_EMAIL, email) &&
         cryptlib.cryptSignCert(cert, key) >= 0;
}

bool entries_present() {
  const cryptlib_entry_table &c = cryptlib;
  return c.cryptCreateCert && c.cryptDestroyCert && c.cryptCreateContext && c.cryptDestroyContext &&
         c.cryptSetAttribute && c.cryptSetAttributeString && c.cryptGenerateKey && c.cryptSignCert;
}

}  // namespace

int32_t key_generate(const char *keyset_path, const char *common_name, const char *organisation,
                     const char *org_unit, const char *email) {
  if (!entries_present()) return 0;
  CRYPT_CERTIFICATE cert = 0;
  CRYPT_CONTEXT key = 0;
  int32_t result = create_certificate(&cert) && create_key(&key) &&
                   sign_certificate(cert, key, common_name, organisation, org_unit, email);
  if (result) {
    key_record record = {};
    record.certificate = cert;
    record.private_key = key;
    // Replaces an old keyset only by a complete new one.
    result = keyset_save(&record, keyset_path);
  }
  if (key) cryptlib.cryptDestroyContext(key);
  if (cert) cryptlib.cryptDestroyCert(cert);
  return result;
}

int32_t key_generate_simple(const char *keyset_path, const char *common_name) {
  return key_generate(keyset_path, common_name, nullptr, nullptr, nullptr);
}
