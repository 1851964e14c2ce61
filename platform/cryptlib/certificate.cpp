// Certificates: building and signing self-signed ones, importing and
// exporting, checking signatures, and their attributes.
#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "entries.h"
#include "object_kinds.h"

namespace cl32 {

namespace {

constexpr int validity_days = 365;
constexpr int max_encoded_size = 64 * 1024;

// Ties one name attribute to its OpenSSL identifier, its longest length and the certificate_object
// member that holds it. The setter, getter, deletion and builder all work from this table, so a
// further name part needs one more row and its field.
struct name_part {
  int attribute;
  int nid;
  size_t max_length;
  std::string certificate_object::*field;
};
// Also the order of the parts in a name this library builds.
constexpr name_part name_parts[] = {
    {CRYPT_NAMEATTR_ORGANISATION, NID_organizationName, 64, &certificate_object::organisation},
    {CRYPT_NAMEATTR_ORG_UNIT, NID_organizationalUnitName, 64, &certificate_object::org_unit},
    {CRYPT_NAMEATTR_COMMON_NAME, NID_commonName, 64, &certificate_object::common_name},
    {CRYPT_NAMEATTR_EMAIL, NID_pkcs9_emailAddress, 128, &certificate_object::email},
};

// Null means the attribute is not a name part, which the callers turn into the unknown attribute
// error.
const name_part *find_name_part(int attribute) {
  for (const name_part &part : name_parts)
    if (part.attribute == attribute) return &part;
  return nullptr;
}

// Converts to seconds since 1970 in UTC, held within 32 bits. For example, 1 January 2040 is
// 2208988800 seconds and comes back as 2147483647. A missing or unreadable time gives 0.
int32_t time_value(const ASN1_TIME *time) {
  struct tm parts;
  std::memset(&parts, 0, sizeof parts);
  if (!time || !ASN1_TIME_to_tm(time, &parts)) return 0;
  long long seconds = timegm(&parts);
  if (seconds > INT32_MAX) return INT32_MAX;
  if (seconds < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(seconds);
}

// Gives the first entry of this type in the name as UTF-8; further entries of the same type are
// ignored. An absent entry and a failed conversion both give an empty string.
std::string component_text(const X509_NAME *name, int nid) {
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return "";
  ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char *utf8 = nullptr;
  // OpenSSL allocates the converted text, so it is copied into the string and then released with
  // OPENSSL_free.
  int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return "";
  std::string text(reinterpret_cast<char *>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

bool is_host_name(const std::string &text) {
  if (text.empty() || text.size() > 63) return false;
  // The cast matters: a byte above 127 may be a negative char, which isalnum must not be given.
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  return text.front() != '-' && text.front() != '.';
}

// A server certificate names its host in the subject alternative name as
// well, which is where TLS clients look for it.
bool add_alt_name(X509 *cert, const std::string &common_name) {
  unsigned char address[4];
  GENERAL_NAME *name = GENERAL_NAME_new();
  if (!name) return false;
  if (inet_pton(AF_INET, common_name.c_str(), address) == 1) {
    ASN1_OCTET_STRING *ip = ASN1_OCTET_STRING_new();
    if (!ip || !ASN1_OCTET_STRING_set(ip, address, 4)) {
      ASN1_OCTET_STRING_free(ip);
      GENERAL_NAME_free(name);
      return false;
    }
    // The general name now owns the address string, so from here on freeing the name frees both.
    GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
  } else if (is_host_name(common_name)) {
    ASN1_IA5STRING *dns = ASN1_IA5STRING_new();
    if (!dns || !ASN1_STRING_set(dns, common_name.data(), static_cast<int>(common_name.size()))) {
      ASN1_IA5STRING_free(dns);
      GENERAL_NAME_free(name);
      return false;
    }
    GENERAL_NAME_set0_value(name, GEN_DNS, dns);
  } else {
    GENERAL_NAME_free(name);
    return true;  // not a host name: nothing to add
  }
  GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
  // Until the push succeeds the list does not own the name, so the failure path frees the two
  // separately.
  if (!names || !sk_GENERAL_NAME_push(names, name)) {
    GENERAL_NAME_free(name);
    sk_GENERAL_NAME_free(names);
    return false;
  }
  // The list is encoded into the certificate, not handed over, so it is freed with its entries
  // whether or not this succeeds. The 0 marks the extension as not critical.
  bool ok = X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
  sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
  return ok;
}

// Adds basic constraints, key usage and the subject key identifier; the first two are marked
// critical. The certificate must already hold its public key, because the identifier is computed
// from it.
bool add_ca_extensions(X509 *cert) {
  BASIC_CONSTRAINTS *constraints = BASIC_CONSTRAINTS_new();
  if (!constraints) return false;
  constraints->ca = 0xFF;
  bool ok = X509_add1_ext_i2d(cert, NID_basic_constraints, constraints, 1, X509V3_ADD_DEFAULT) == 1;
  BASIC_CONSTRAINTS_free(constraints);

  ASN1_BIT_STRING *usage = ASN1_BIT_STRING_new();
  // Each step runs only while ok is still true, but the free calls run regardless; they accept
  // null, so a failed allocation needs no branch of its own.
  ok = ok && usage && ASN1_BIT_STRING_set_bit(usage, 0, 1)  // digital signature
       && ASN1_BIT_STRING_set_bit(usage, 2, 1)              // key encipherment
       && ASN1_BIT_STRING_set_bit(usage, 5, 1)              // certificate signing
       && X509_add1_ext_i2d(cert, NID_key_usage, usage, 1, X509V3_ADD_DEFAULT) == 1;
  ASN1_BIT_STRING_free(usage);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  ASN1_OCTET_STRING *key_id = ASN1_OCTET_STRING_new();
  // The identifier is the SHA-1 digest of the public key, 20 bytes long.
  ok = ok && key_id && X509_pubkey_digest(cert, EVP_sha1(), digest, &digest_length) &&
       ASN1_OCTET_STRING_set(key_id, digest, static_cast<int>(digest_length)) &&
       X509_add1_ext_i2d(cert, NID_subject_key_identifier, key_id, 0, X509V3_ADD_DEFAULT) == 1;
  ASN1_OCTET_STRING_free(key_id);
  return ok;
}

bool set_random_serial(X509 *cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // Clearing the top bit keeps the encoded integer from needing a leading zero byte, and setting
  // the lowest bit of this byte keeps it from being zero. A first byte of 0x80 becomes 0x00 and
  // then 0x01, so the serial stays 16 bytes long.
  bytes[0] &= 0x7f;  // a positive number
  bytes[0] |= 0x01;  // of full length
  BIGNUM *number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  // Writes straight into the certificate's own serial number, so there is no separate integer to
  // attach or free.
  bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  return ok;
}

// Builds and signs the certificate from its parts; the X.509 object or null.
X509 *build_self_signed(const certificate_object &parts, EVP_PKEY *key) {
  // The smart pointer frees the half-built certificate on each early return; release at the end
  // passes ownership to the caller.
  x509_ptr cert(X509_new());
  // Version numbers are stored one lower than they are spoken: 2 means X.509 version 3, the
  // version that allows the extensions added below.
  if (!cert || !X509_set_version(cert.get(), 2) || !set_random_serial(cert.get())) return nullptr;
  // Validity starts at the present moment and ends 365 days later.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), validity_days, 0, nullptr))
    return nullptr;
  X509_NAME *subject = X509_get_subject_name(cert.get());
  for (const name_part &part : name_parts) {
    const std::string &text = parts.*part.field;
    if (text.empty()) continue;
    // The -1 and 0 append each part as a separate component at the end, so the name follows the
    // table's order.
    if (!X509_NAME_add_entry_by_NID(subject, part.nid, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(text.data()),
                                    static_cast<int>(text.size()), -1, 0))
      return nullptr;
  }
  // The issuer name is a copy of the subject, so the subject must be finished first. The public
  // key has to be in place before add_ca_extensions reads it.
  if (!X509_set_issuer_name(cert.get(), subject) || !X509_set_pubkey(cert.get(), parts.subject_key.get()))
    return nullptr;
  if (!add_ca_extensions(cert.get()) || !add_alt_name(cert.get(), parts.common_name)) return nullptr;
  // Signing comes last because the signature covers everything set above; a later change would
  // invalidate it.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return nullptr;
  return cert.release();
}

// The result is the four raw bytes in the machine's own byte order, not decimal digits.
std::string int32_bytes(int32_t value) { return std::string(reinterpret_cast<const char *>(&value), sizeof value); }

}  // namespace

std::string name_text(const X509_NAME *name) {
  BIO *memory = BIO_new(BIO_s_mem());
  if (!memory) return "";
  // RFC 2253 escaping (UTF-8 left as it is), in the order the name is
  // written, parts separated by ", ".
  unsigned long flags =
      (XN_FLAG_RFC2253 & ~XN_FLAG_DN_REV & ~XN_FLAG_SEP_MASK & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC;
  X509_NAME_print_ex(memory, name, 0, flags);
  char *data = nullptr;
  // The data pointer refers to memory owned by the BIO, so the text is copied before the BIO is
  // freed.
  long length = BIO_get_mem_data(memory, &data);
  std::string text(data, length > 0 ? static_cast<size_t>(length) : 0);
  BIO_free(memory);
  return text;
}

// Takes over the certificate and returns its new handle, or 0 when it could not be added. The
// object's own name fields stay empty; get_text reads names from the certificate instead.
int certificate_add(x509_ptr cert) {
  auto object = std::make_shared<certificate_object>();
  object->cert = std::move(cert);
  return object_add(object);
}

int certificate_object::set_int(int attribute, int value) {
  switch (attribute) {
    case CRYPT_CERTATTR_SUBJECT_NAME:
    case CRYPT_CERTATTR_ISSUER_NAME:
      if (value != CRYPT_UNUSED)
        return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, value,
                    "A name is selected with the placeholder value");
      // Selecting a name is allowed after signing too, as it changes only which name get_text
      // reads and not the certificate.
      selected_name = attribute;
      return CRYPT_OK;
    case CRYPT_CERTATTR_SELF_SIGNED:
      if (complete())
        return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                    "The certificate is signed and can no longer change");
      self_signed = value != 0;
      return CRYPT_OK;
    case CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY: {
      if (complete())
        return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                    "The certificate is signed and can no longer change");
      // The key can be set once only, and delete_attribute does not clear it: a different key
      // needs a new certificate object.
      if (subject_key)
        return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                    "The certificate already has a subject key");
      // The value is the handle of a key context. Its lock is held while the key is read, in
      // addition to the lock the attribute entry already holds on this certificate.
      auto context = object_find_as<context_object>(value, object_kind::context);
      if (!context)
        return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, value,
                    "The subject key must be a key context");
      std::lock_guard<std::mutex> guard(context->lock);
      if (!context->key)
        return fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_VALUE, value,
                    "The key context holds no key yet: generate it first");
      subject_key = share(context->key.get());
      return CRYPT_OK;
    }
    default:
      return unknown_attribute(attribute);
  }
}

int certificate_object::set_text(int attribute, const std::string &value) {
  const name_part *part = find_name_part(attribute);
  if (!part) return unknown_attribute(attribute);
  if (complete())
    return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                "The certificate is signed and can no longer change");
  // The table's member pointer picks the string to fill, so one path serves all the name parts.
  std::string &field = this->*part->field;
  if (!field.empty())
    return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0, "This name part is already set");
  // A zero byte inside the text is refused: add_alt_name reads the common name through c_str,
  // which would stop there.
  if (value.empty() || value.size() > part->max_length || value.find('\0') != std::string::npos)
    return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, static_cast<int>(value.size()),
                "This name part takes 1 to " + std::to_string(part->max_length) + " characters");
  field = value;
  return CRYPT_OK;
}

int certificate_object::delete_attribute(int attribute) {
  const name_part *part = find_name_part(attribute);
  if (!part) return unknown_attribute(attribute);
  if (complete())
    return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                "The certificate is signed and can no longer change");
  std::string &field = this->*part->field;
  if (field.empty())
    return fail(CRYPT_ERROR_NOTFOUND, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "This name part is not set");
  // An empty field means not set, so after this set_text accepts a new value, which it refuses
  // while the field is filled.
  field.clear();
  return CRYPT_OK;
}

int certificate_object::get_int(int attribute, int *value) {
  // Before signing this is the flag the caller set. Afterwards it is worked out from the
  // certificate by asking whether it could be its own issuer, which compares names and identifiers
  // but does not verify the signature.
  if (attribute == CRYPT_CERTATTR_SELF_SIGNED) {
    *value = complete() ? X509_check_issued(cert.get(), cert.get()) == X509_V_OK : self_signed;
    return CRYPT_OK;
  }
  if (attribute != CRYPT_CERTATTR_VALID_FROM && attribute != CRYPT_CERTATTR_VALID_TO)
    return unknown_attribute(attribute);
  if (!complete())
    return fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                "The certificate is not signed yet");
  *value = time_value(attribute == CRYPT_CERTATTR_VALID_FROM ? X509_get0_notBefore(cert.get())
                                                             : X509_get0_notAfter(cert.get()));
  return CRYPT_OK;
}

int certificate_object::get_text(int attribute, std::string &out) {
  const name_part *part = find_name_part(attribute);
  bool needs_certificate = attribute == CRYPT_CERTATTR_FINGERPRINT || attribute == CRYPT_CERTATTR_VALID_FROM ||
                           attribute == CRYPT_CERTATTR_VALID_TO;
  if (needs_certificate && !complete())
    return fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                "The certificate is not signed yet");
  const X509_NAME *name = nullptr;
  // The name stays null until there is a certificate, and the code below takes null as the sign to
  // use the fields set so far. The subject is read unless the issuer was selected.
  if (complete())
    name = selected_name == CRYPT_CERTATTR_ISSUER_NAME ? X509_get_issuer_name(cert.get())
                                                       : X509_get_subject_name(cert.get());
  switch (attribute) {
    case CRYPT_CERTATTR_FINGERPRINT: {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      // The fingerprint is the SHA-1 digest of the whole encoded certificate, returned as 20 raw
      // bytes and not as hexadecimal text.
      if (!X509_digest(cert.get(), EVP_sha1(), digest, &length))
        return fail(CRYPT_ERROR_FAILED, attribute, CRYPT_ERRTYPE_NONE, 0, "The fingerprint could not be computed");
      out.assign(reinterpret_cast<char *>(digest), length);
      return CRYPT_OK;
    }
    case CRYPT_CERTATTR_VALID_FROM:
    case CRYPT_CERTATTR_VALID_TO: {
      int value = 0;
      // The status can be ignored: get_int fails for these two attributes only without a signed
      // certificate, which was ruled out above.
      get_int(attribute, &value);
      out = int32_bytes(value);
      return CRYPT_OK;
    }
    case CRYPT_CERTATTR_DN_TEXT:
      if (name) {
        out = name_text(name);
      } else {
        // Not signed yet: the parts set so far.
        out.clear();
        // Builds text such as "O=Example, CN=host.example" in table order, leaving out unset
        // parts. The values are not escaped here, unlike in name_text.
        for (const name_part &p : name_parts) {
          const std::string &text = this->*p.field;
          if (text.empty()) continue;
          if (!out.empty()) out += ", ";
          out += std::string(OBJ_nid2sn(p.nid)) + "=" + text;
        }
      }
      return CRYPT_OK;
    default:
      break;
  }
  if (!part) return unknown_attribute(attribute);
  out = name ? component_text(name, part->nid) : this->*part->field;
  // An absent part is reported as an error, so a caller does not receive an empty text as success.
  if (out.empty())
    return fail(CRYPT_ERROR_NOTFOUND, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "This name part is not set");
  return CRYPT_OK;
}

}  // namespace cl32

using namespace cl32;

C_RET cryptCreateCert(CRYPT_CERTIFICATE *certificate, CRYPT_USER user, CRYPT_CERTTYPE_TYPE type) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  if (!certificate) return CRYPT_ERROR_PARAM1;
  *certificate = 0;
  if (user != CRYPT_UNUSED) return CRYPT_ERROR_PARAM2;
  if (type != CRYPT_CERTTYPE_CERTIFICATE) return CRYPT_ERROR_NOTAVAIL;
  // The new object is empty; its parts are filled in through the attribute entries before
  // cryptSignCert is called.
  int handle = object_add(std::make_shared<certificate_object>());
  if (!handle) return CRYPT_ERROR_MEMORY;
  *certificate = handle;
  return CRYPT_OK;
}

C_RET cryptDestroyCert(CRYPT_CERTIFICATE certificate) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  // The kind is part of the lookup, so the handle of a key context is refused here.
  return object_remove(certificate, object_kind::certificate) ? CRYPT_OK : CRYPT_ERROR_PARAM1;
}

// Checks that the parts are complete, then builds and signs the certificate in one step. Each
// failed check leaves the object unsigned, so the caller can supply what is missing and call
// again.
C_RET cryptSignCert(CRYPT_CERTIFICATE certificate, CRYPT_CONTEXT sign_key) {
  return with_object<certificate_object>(certificate, object_kind::certificate, 1, [&](certificate_object &cert) {
    if (cert.complete())
      return cert.fail(CRYPT_ERROR_INITED, 0, CRYPT_ERRTYPE_ATTR_PRESENT, 0, "The certificate is already signed");
    auto key = object_find_as<context_object>(sign_key, object_kind::context);
    if (!key) return CRYPT_ERROR_PARAM2;
    // Held until the lambda returns, so the key cannot be changed by another holder of this lock
    // while it is compared and used for signing.
    std::lock_guard<std::mutex> guard(key->lock);
    if (!key->key)
      return cert.fail(CRYPT_ERROR_NOTINITED, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                       "The signing key context holds no key");
    if (!cert.subject_key)
      return cert.fail(CRYPT_ERROR_NOTINITED, CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                       "Set the subject key before signing");
    if (cert.common_name.empty())
      return cert.fail(CRYPT_ERROR_NOTINITED, CRYPT_NAMEATTR_COMMON_NAME, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                       "Set the common name before signing");
    // Without an issuer certificate only the subject's own key can sign.
    if (EVP_PKEY_eq(cert.subject_key.get(), key->key.get()) != 1)
      return cert.fail(CRYPT_ERROR_PARAM2, CRYPT_CERTATTR_SELF_SIGNED, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                       "Only the subject's own key can sign a self-signed certificate");
    if (!cert.self_signed)
      return cert.fail(CRYPT_ERROR_NOTINITED, CRYPT_CERTATTR_SELF_SIGNED, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                       "Mark the certificate self-signed: there is no issuer certificate");
    X509 *signed_cert = build_self_signed(cert, key->key.get());
    // Keeps the low 12 bits of the oldest queued OpenSSL error as the detail code, so 0x0A0000C1
    // would be stored as 0x0C1.
    if (!signed_cert)
      return cert.fail(CRYPT_ERROR_FAILED, 0, CRYPT_ERRTYPE_NONE, static_cast<int>(ERR_get_error() & 0xfff),
                       "The certificate could not be built and signed");
    // The object takes ownership here, and a later attempt to sign it or change its parts is
    // refused.
    cert.cert.reset(signed_cert);
    return CRYPT_OK;
  });
}

C_RET cryptCheckCert(CRYPT_CERTIFICATE certificate, CRYPT_HANDLE check_key) {
  return with_object<certificate_object>(certificate, object_kind::certificate, 1, [&](certificate_object &cert) {
    if (!cert.complete())
      return cert.fail(CRYPT_ERROR_NOTINITED, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The certificate is not signed");
    pkey_ptr key;
    // The certificate itself as the checking key is the self-signed case;
    // its lock is held already.
    if (check_key == CRYPT_UNUSED || check_key == certificate) {
      // The certificate's own public key does the checking. Taking the object's lock a second time
      // on this thread is not allowed, which is why an equal handle must not reach the branch
      // below.
      key = share(X509_get0_pubkey(cert.cert.get()));
    } else if (auto issuer = object_find_as<certificate_object>(check_key, object_kind::certificate)) {
      std::lock_guard<std::mutex> guard(issuer->lock);
      if (issuer->complete()) key = share(X509_get0_pubkey(issuer->cert.get()));
    } else if (auto context = object_find_as<context_object>(check_key, object_kind::context)) {
      std::lock_guard<std::mutex> guard(context->lock);
      key = share(context->key.get());
    }
    // No key was found: the handle names neither a certificate nor a key context, or it names a
    // certificate that is not signed yet.
    if (!key) return CRYPT_ERROR_PARAM2;
    // The signature is checked before the dates, so a certificate that fails both reports the
    // signature error.
    if (X509_verify(cert.cert.get(), key.get()) != 1)
      return cert.fail(CRYPT_ERROR_SIGNATURE, 0, CRYPT_ERRTYPE_CONSTRAINT, 0,
                       "The certificate's signature does not match the checking key");
    // The comparison is positive for a time still to come and negative for one that has passed. A
    // start time tomorrow or an end time yesterday therefore gives the validity error.
    if (X509_cmp_current_time(X509_get0_notBefore(cert.cert.get())) > 0 ||
        X509_cmp_current_time(X509_get0_notAfter(cert.cert.get())) < 0)
      return cert.fail(CRYPT_ERROR_INVALID, CRYPT_CERTATTR_VALID_TO, CRYPT_ERRTYPE_CONSTRAINT, 0,
                       "The certificate is outside its validity period");
    return CRYPT_OK;
  });
}

C_RET cryptImportCert(const void *encoded, int length, CRYPT_USER user, CRYPT_CERTIFICATE *certificate) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  if (!encoded) return CRYPT_ERROR_PARAM1;
  if (length <= 0 || length > max_encoded_size) return CRYPT_ERROR_PARAM2;
  if (user != CRYPT_UNUSED) return CRYPT_ERROR_PARAM3;
  if (!certificate) return CRYPT_ERROR_PARAM4;
  *certificate = 0;
  const unsigned char *data = static_cast<const unsigned char *>(encoded);
  x509_ptr cert;
  static const char pem_start[] = "-----BEGIN";
  // The ten characters are compared without the terminating zero, and the length test keeps the
  // comparison inside the buffer. PEM is recognised only when the marker is at the very start;
  // other input is read as DER.
  if (length > 10 && std::memcmp(data, pem_start, 10) == 0) {
    // The BIO reads the caller's buffer in place, so nothing is copied before parsing. Only the
    // first certificate in the text is read.
    BIO *memory = BIO_new_mem_buf(data, length);
    if (memory) cert.reset(PEM_read_bio_X509(memory, nullptr, nullptr, nullptr));
    BIO_free(memory);
  } else {
    // The decoder advances the pointer it is given, which here is the local data and not the
    // caller's argument.
    cert.reset(d2i_X509(nullptr, &data, length));
  }
  if (!cert) return CRYPT_ERROR_BADDATA;
  int handle = certificate_add(std::move(cert));
  if (!handle) return CRYPT_ERROR_MEMORY;
  *certificate = handle;
  return CRYPT_OK;
}

// With a null encoded buffer this only reports the size needed, and max_length is ignored; a
// second call with a buffer of that size then gets the bytes.
C_RET cryptExportCert(void *encoded, int max_length, int *length, CRYPT_CERTFORMAT_TYPE format,
                      CRYPT_CERTIFICATE certificate) {
  if (!length) return CRYPT_ERROR_PARAM3;
  *length = 0;
  if (format != CRYPT_CERTFORMAT_DER && format != CRYPT_CERTFORMAT_PEM) return CRYPT_ERROR_PARAM4;
  // The 5 is the position of the certificate argument in this entry, where the other entries pass
  // 1.
  return with_object<certificate_object>(certificate, object_kind::certificate, 5, [&](certificate_object &cert) {
    if (!cert.complete())
      return cert.fail(CRYPT_ERROR_NOTINITED, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The certificate is not signed");
    BIO *memory = BIO_new(BIO_s_mem());
    if (!memory) return CRYPT_ERROR_MEMORY;
    int written = format == CRYPT_CERTFORMAT_DER ? i2d_X509_bio(memory, cert.cert.get())
                                                 : PEM_write_bio_X509(memory, cert.cert.get());
    char *data = nullptr;
    long size = BIO_get_mem_data(memory, &data);
    int status = CRYPT_OK;
    if (written != 1 || size <= 0) {
      status = CRYPT_ERROR_FAILED;
    } else if (encoded && size > max_length) {
      // The length stays 0 here, so the needed size has to be asked for with a null buffer.
      status = CRYPT_ERROR_OVERFLOW;
    } else {
      // PEM output is copied without a terminating zero; the length tells where it ends.
      if (encoded) std::memcpy(encoded, data, static_cast<size_t>(size));
      *length = static_cast<int>(size);
    }
    // Freed only after the copy, because data points into this BIO's memory.
    BIO_free(memory);
    return status;
  });
}
