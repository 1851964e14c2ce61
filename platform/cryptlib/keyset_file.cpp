// The keyset file: PKCS #12. The private key sits in a shrouded key bag
// (PBES2: PBKDF2 with HMAC-SHA-256 and AES-256-CBC under the keyset
// password); the certificate, which is public, sits unencrypted so that it
// can be read without the password; a MAC under the password covers the
// whole file.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/err.h>

#include "object_kinds.h"
#include "platform/posix/fd_io.h"

namespace cl32 {

namespace {

constexpr int pbkdf_iterations = 20000;

// Replaces the file by `data` in one step: a private temporary file in the
// same directory, flushed to disk, then renamed over the old one.
int replace_file(keyset_object &keyset, const unsigned char *data, size_t size) {
  // Keeping the temporary file in the target's own directory puts both on one file system, which
  // rename needs to swap them in a single step. mkstemp overwrites the six X characters in place,
  // so the string must be writable.
  std::string temporary = keyset.host_path + ".XXXXXX";
  int fd = mkstemp(temporary.data());  // mode 0600
  if (fd < 0)
    return keyset.fail(CRYPT_ERROR_WRITE, 0, CRYPT_ERRTYPE_NONE, errno,
                       std::string("The keyset file cannot be written: ") + std::strerror(errno));
  // From here `code` holds the first error number met, or 0. Later steps are skipped or leave it
  // alone once it is set, so the message names the original cause.
  int code = fd_write_all(fd, data, size);
  // The data must reach the disk before the rename; otherwise a crash could leave the keyset's
  // name on a file whose contents were lost.
  if (code == 0 && fsync(fd) != 0) code = errno;
  // The close runs even after a failed write, so the descriptor does not leak.
  if (::close(fd) != 0 && code == 0) code = errno;
  // Up to this point the old keyset file is untouched, so a failure above costs just the temporary
  // file.
  if (code == 0 && ::rename(temporary.c_str(), keyset.host_path.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temporary.c_str());
    return keyset.fail(CRYPT_ERROR_WRITE, 0, CRYPT_ERRTYPE_NONE, code,
                       std::string("The keyset file cannot be written: ") + std::strerror(code));
  }
  return CRYPT_OK;
}

// A bag without a label matches no name. OpenSSL hands out an allocated copy of the label, which
// is freed here; freeing null is harmless.
bool label_matches(PKCS12_SAFEBAG *bag, const std::string &name) {
  char *label = PKCS12_get_friendlyname(bag);
  bool same = label && strcasecmp(label, name.c_str()) == 0;
  OPENSSL_free(label);
  return same;
}

// Carries the request and the results of one lookup through all the safes of a file. `name` is a
// reference, so the caller's string must outlive the search.
struct search {
  const std::string &name;
  const char *password;
  pkey_ptr found_key;
  x509_ptr found_cert;
  bool key_wanted;
  // Lets keyset_find tell a key that is there but would not decrypt from a key that is absent.
  bool decrypt_failed;
  std::vector<x509_ptr> chain;
};

bool has_label(PKCS12_SAFEBAG *bag) {
  char *label = PKCS12_get_friendlyname(bag);
  bool named = label != nullptr;
  OPENSSL_free(label);
  return named;
}

// Called once for each safe with the same `s`, so results add up across safes. The first usable
// key and the first certificate under the label win; later ones are passed over.
void search_bags(search &s, const STACK_OF(PKCS12_SAFEBAG) *bags) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
    if (!label_matches(bag, s.name)) {
      // An unlabelled X.509 certificate is taken as part of the chain, whatever its position
      // relative to the labelled entry. One labelled with another name belongs to another entry
      // and is skipped.
      if (PKCS12_SAFEBAG_get_nid(bag) == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate &&
          !has_label(bag))
        if (X509 *cert = PKCS12_SAFEBAG_get1_cert(bag)) s.chain.emplace_back(cert);
      continue;
    }
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag:
        // A failed decryption leaves `found_key` empty, so a later bag with the same label still
        // gets its turn. The length -1 makes OpenSSL measure the password itself.
        if (s.key_wanted && s.password && !s.found_key) {
          PKCS8_PRIV_KEY_INFO *info = PKCS12_decrypt_skey(bag, s.password, -1);
          if (info) s.found_key.reset(EVP_PKCS82PKEY(info));
          if (!s.found_key) s.decrypt_failed = true;
          PKCS8_PRIV_KEY_INFO_free(info);
        }
        break;
      case NID_certBag:
        if (!s.found_cert && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate)
          s.found_cert.reset(PKCS12_SAFEBAG_get1_cert(bag));
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Encodes the whole keyset anew from the fields in memory; nothing is merged from the file on
// disk.
int keyset_write(keyset_object &keyset) {
  // keyset_find answers "not found" for empty contents before it tries to parse them, so an empty
  // file reads back as an empty keyset.
  if (!keyset.key && !keyset.certificate) return replace_file(keyset, nullptr, 0);
  std::string name = keyset.label;
  const char *password = keyset.password.empty() ? nullptr : keyset.password.c_str();
  // The -1 leaves the certificate bag unencrypted, and the iteration count serves both the key
  // encryption and the MAC. OpenSSL refuses a certificate that does not match the key, which ends
  // in the failure below. No further certificates are passed, so no chain is written.
  pkcs12_ptr p12(PKCS12_create(password, name.empty() ? nullptr : name.c_str(), keyset.key.get(),
                               keyset.certificate.get(), nullptr, NID_aes_256_cbc, -1, pbkdf_iterations,
                               pbkdf_iterations, 0));
  if (!p12)
    return keyset.fail(CRYPT_ERROR_FAILED, 0, CRYPT_ERRTYPE_NONE, static_cast<int>(ERR_get_error() & 0xfff),
                       "The keyset contents could not be encoded");
  unsigned char *der = nullptr;
  // With `der` null on entry, OpenSSL allocates the buffer, which is freed below whether or not
  // the write succeeds.
  int length = i2d_PKCS12(p12.get(), &der);
  if (length <= 0) return keyset.fail(CRYPT_ERROR_FAILED, 0, CRYPT_ERRTYPE_NONE, 0, "The keyset could not be encoded");
  int status = replace_file(keyset, der, static_cast<size_t>(length));
  OPENSSL_free(der);
  return status;
}

// Works on the contents read at opening, not on the disk. A null `key` means that the certificate
// alone is wanted. The output pointers are filled in only once the lookup has succeeded.
int keyset_find(keyset_object &keyset, const std::string &name, const char *password, pkey_ptr *key,
                x509_ptr *cert, std::vector<x509_ptr> *chain) {
  auto not_found = [&]() {
    return keyset.fail(CRYPT_ERROR_NOTFOUND, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                       "The keyset holds no " + std::string(key ? "private key" : "certificate") +
                           " labelled '" + name + "'");
  };
  if (keyset.contents.empty()) return not_found();
  const unsigned char *data = reinterpret_cast<const unsigned char *>(keyset.contents.data());
  // The parser advances the pointer it is given, so it gets the local `data`.
  pkcs12_ptr p12(d2i_PKCS12(nullptr, &data, static_cast<long>(keyset.contents.size())));
  if (!p12)
    return keyset.fail(CRYPT_ERROR_BADDATA, 0, CRYPT_ERRTYPE_NONE, 0, "The file is not a keyset (PKCS #12) file");
  // Checked before any bag is decrypted, so a wrong password is reported as such and not as a
  // missing entry.
  if (password && PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), password, -1))
    return keyset.fail(CRYPT_ERROR_WRONGKEY, 0, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                       "The keyset password is wrong (or the file was altered)");
  STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12.get());
  if (!safes)
    return keyset.fail(CRYPT_ERROR_BADDATA, 0, CRYPT_ERRTYPE_NONE, 0, "The keyset file is damaged");
  search s{name, password, nullptr, nullptr, key != nullptr, false, {}};
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7 *safe = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
    int type = OBJ_obj2nid(safe->type);
    // A plain safe opens without a password, and its key bags are still encrypted one by one. An
    // encrypted safe is skipped when there is no password.
    if (type == NID_pkcs7_data)
      bags = PKCS12_unpack_p7data(safe);
    else if (type == NID_pkcs7_encrypted && password)
      bags = PKCS12_unpack_p7encdata(safe, password, -1);
    if (bags) search_bags(s, bags);
    // The results hold their own references, so they survive the release of the bags. A null stack
    // is accepted here.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  if (key) {
    if (!s.found_key) {
      // Without a password no key bag is tried, so the answer is CRYPT_ERROR_WRONGKEY even if the
      // label does not exist.
      if (!password || s.decrypt_failed)
        return keyset.fail(CRYPT_ERROR_WRONGKEY, 0, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                           "The private key cannot be read without the right keyset password");
      return not_found();
    }
    *key = std::move(s.found_key);
  } else if (!s.found_cert) {
    return not_found();
  }
  // When a key was asked for and found, a missing certificate is no failure: `*cert` is then null
  // and the caller must check it.
  if (cert) *cert = std::move(s.found_cert);
  if (chain) *chain = std::move(s.chain);
  return CRYPT_OK;
}

}  // namespace cl32
