#include <cstring>

#include "secure/cryptlib_binding.h"
#include "secure/keys.h"

namespace {

void set_name_part(CRYPT_CERTIFICATE cert, CRYPT_ATTRIBUTE_TYPE attribute, const char *text) {
  if (text && *text && cryptlib.cryptSetAttributeString)
    cryptlib.cryptSetAttributeString(cert, attribute, text, static_cast<int>(std::strlen(text)));
}

CRYPT_CERTIFICATE create_certificate() {
  CRYPT_CERTIFICATE cert = 0;
  if (!cryptlib.cryptCreateCert || cryptlib.cryptCreateCert(&cert, CRYPT_UNUSED, CRYPT_CERTTYPE_CERTIFICATE) < 0)
    return 0;
  if (cryptlib.cryptSetAttribute) cryptlib.cryptSetAttribute(cert, CRYPT_CERTATTR_SELF_SIGNED, 1);
  return cert;
}

CRYPT_CONTEXT create_key() {
  CRYPT_CONTEXT key = 0;
  if (!cryptlib.cryptCreateContext || cryptlib.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA) < 0) return 0;
  if (cryptlib.cryptSetAttributeString)
    cryptlib.cryptSetAttributeString(key, CRYPT_CTXATTR_LABEL, keyset_key_label,
                                     static_cast<int>(sizeof keyset_key_label - 1));
  if (cryptlib.cryptGenerateKey) cryptlib.cryptGenerateKey(key);
  return key;
}

}  // namespace

int32_t key_generate(const char *keyset_path, const char *common_name, const char *organisation,
                     const char *org_unit, const char *email) {
  CRYPT_CERTIFICATE cert = create_certificate();
  CRYPT_CONTEXT key = create_key();
  if (cert && key) {
    if (cryptlib.cryptSetAttribute) cryptlib.cryptSetAttribute(cert, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY, key);
    // The common name is always offered; the library refuses to sign a
    // certificate without one.
    if (cryptlib.cryptSetAttributeString && common_name)
      cryptlib.cryptSetAttributeString(cert, CRYPT_NAMEATTR_COMMON_NAME, common_name,
                                       static_cast<int>(std::strlen(common_name)));
    set_name_part(cert, CRYPT_NAMEATTR_ORGANISATION, organisation);
    set_name_part(cert, CRYPT_NAMEATTR_ORG_UNIT, org_unit);
    set_name_part(cert, CRYPT_NAMEATTR_EMAIL, email);
    if (cryptlib.cryptSignCert) cryptlib.cryptSignCert(cert, key);
    key_record record = {};
    record.certificate = cert;
    record.private_key = key;
    keyset_save(&record, keyset_path);
  }
  if (key && cryptlib.cryptDestroyContext) cryptlib.cryptDestroyContext(key);
  if (cert && cryptlib.cryptDestroyCert) cryptlib.cryptDestroyCert(cert);
  return 1;
}

int32_t key_generate_simple(const char *keyset_path, const char *common_name) {
  return key_generate(keyset_path, common_name, nullptr, nullptr, nullptr);
}
