// File keysets: open (create or read), add and read the private key and
// its certificate, close.
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <openssl/crypto.h>

#include "entries.h"
#include "object_kinds.h"
#include "platform/posix/file_replace.h"

namespace cl32 {

namespace {

// Manages file keysets: the open entry either writes a new empty file or reads an existing one
// into memory, and the others work on that object. Only a created keyset is writable; it holds at
// most one private key and one certificate under a shared label, and each add or delete changes
// the object first and then has keyset_write store it. The get entries search through keyset_find
// and hand out new objects with handles of their own, separate from the keyset's handle.
constexpr size_t max_keyset_size = 1 << 20;

// Only a missing file or path component counts as not found; other errno values, such as EACCES or
// the EFBIG from read_file, become a general open error.
int open_failure(int code) { return code == ENOENT || code == ENOTDIR ? CRYPT_ERROR_NOTFOUND : CRYPT_ERROR_OPEN; }

// Reads the whole file, refusing one over max_keyset_size; 0, or an errno
// value.
int read_file(const std::string &path, std::string &contents) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  // The size is checked before reading so that a huge file is never loaded. The limit itself is
  // allowed: 1048576 bytes pass, 1048577 give EFBIG.
  int code = ::fstat(fd, &st) != 0 ? errno : st.st_size > static_cast<off_t>(max_keyset_size) ? EFBIG : 0;
  if (code == 0) code = file_read_whole(fd, &contents);
  if (code == 0 && contents.size() > max_keyset_size) code = EFBIG;  // it grew while being read
  ::close(fd);
  return code;
}

// The keyset for an operation that changes it.
int require_writable(keyset_object &keyset) {
  if (keyset.writable) return CRYPT_OK;
  return keyset.fail(CRYPT_ERROR_PERMISSION, 0, CRYPT_ERRTYPE_NONE, 0,
                     "The keyset was opened for reading; create it to store keys");
}

// Lookup is by name only. The limit of 64 matches the longest label a context accepts, so a label
// set there can also be searched for.
int check_key_id(CRYPT_KEYID_TYPE id_type, const char *key_id) {
  if (id_type != CRYPT_KEYID_NAME) return CRYPT_ERROR_PARAM3;
  if (!key_id || !*key_id || std::strlen(key_id) > 64) return CRYPT_ERROR_PARAM4;
  return CRYPT_OK;
}

}  // namespace

keyset_object::~keyset_object() { wipe(password); }

// OPENSSL_cleanse is used because a plain memset on memory about to be dropped may be optimized
// away. It must run before clear(), after which size() is 0 and nothing would be overwritten.
void wipe(std::string &secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace cl32

using namespace cl32;

C_RET cryptKeysetOpen(CRYPT_KEYSET *keyset, CRYPT_USER user, CRYPT_KEYSET_TYPE type, const char *name,
                      CRYPT_KEYOPT_TYPE options) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  if (!keyset) return CRYPT_ERROR_PARAM1;
  *keyset = 0;
  if (user != CRYPT_UNUSED) return CRYPT_ERROR_PARAM2;
  if (type != CRYPT_KEYSET_FILE) return CRYPT_ERROR_PARAM3;
  char host_path[PATH_MAX];
  if (!name || !*name || !win32_path_to_host(name, host_path, sizeof host_path)) return CRYPT_ERROR_PARAM4;
  if (options != CRYPT_KEYOPT_NONE && options != CRYPT_KEYOPT_READONLY && options != CRYPT_KEYOPT_CREATE)
    return CRYPT_ERROR_PARAM5;

  auto object = std::make_shared<keyset_object>();
  object->host_path = host_path;
  if (options == CRYPT_KEYOPT_CREATE) {
    // A new, empty keyset; an old file of that name is replaced.
    object->writable = true;
    // The file is written before a handle exists, so an unwritable path fails here rather than at
    // the first add.
    if (keyset_write(*object) != CRYPT_OK) return CRYPT_ERROR_OPEN;
  } else {
    int code = read_file(object->host_path, object->contents);
    if (code != 0) return open_failure(code);
  }
  int handle = object_add(object);
  if (!handle) return CRYPT_ERROR_MEMORY;
  *keyset = handle;
  return CRYPT_OK;
}

C_RET cryptKeysetClose(CRYPT_KEYSET keyset) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  return object_remove(keyset, object_kind::keyset) ? CRYPT_OK : CRYPT_ERROR_PARAM1;
}

C_RET cryptAddPrivateKey(CRYPT_KEYSET keyset, CRYPT_HANDLE key, const char *password) {
  return with_object<keyset_object>(keyset, object_kind::keyset, 1, [&](keyset_object &ks) {
    if (int status = require_writable(ks); status != CRYPT_OK) return status;
    auto context = object_find_as<context_object>(key, object_kind::context);
    if (!context) return CRYPT_ERROR_PARAM2;
    if (!password || !*password)
      return ks.fail(CRYPT_ERROR_PARAM3, 0, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                     "A private key is stored only under a password");
    if (ks.key)
      return ks.fail(CRYPT_ERROR_DUPLICATE, 0, CRYPT_ERRTYPE_ATTR_PRESENT, 0, "The keyset already holds a key");
    // Held until the lambda returns, so that the key and label checked below are the same ones
    // that get stored.
    std::lock_guard<std::mutex> guard(context->lock);
    if (!context->key)
      return ks.fail(CRYPT_ERROR_NOTINITED, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The key context holds no key");
    if (context->label.empty())
      return ks.fail(CRYPT_ERROR_NOTINITED, CRYPT_CTXATTR_LABEL, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                     "A stored key needs a label to be found by");
    // Applies when the certificate was added first; cryptAddPublicKey makes the matching check for
    // the other order. Either way a keyset never pairs a key with a foreign certificate.
    if (ks.certificate && X509_check_private_key(ks.certificate.get(), context->key.get()) != 1)
      return ks.fail(CRYPT_ERROR_PARAM2, 0, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                     "The key does not belong to the certificate in the keyset");
    ks.key = share(context->key.get());
    ks.label = context->label;
    ks.password = password;
    int status = keyset_write(ks);
    // Without this rollback the keyset would claim a key the file lacks, and a retry would be
    // refused as a duplicate.
    if (status != CRYPT_OK) {
      ks.key.reset();
      wipe(ks.password);
    }
    return status;
  });
}

C_RET cryptAddPublicKey(CRYPT_KEYSET keyset, CRYPT_CERTIFICATE certificate) {
  return with_object<keyset_object>(keyset, object_kind::keyset, 1, [&](keyset_object &ks) {
    if (int status = require_writable(ks); status != CRYPT_OK) return status;
    auto cert = object_find_as<certificate_object>(certificate, object_kind::certificate);
    if (!cert) return CRYPT_ERROR_PARAM2;
    if (ks.certificate)
      return ks.fail(CRYPT_ERROR_DUPLICATE, 0, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                     "The keyset already holds a certificate");
    std::lock_guard<std::mutex> guard(cert->lock);
    if (!cert->complete())
      return ks.fail(CRYPT_ERROR_NOTINITED, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The certificate is not signed yet");
    if (ks.key && X509_check_private_key(cert->cert.get(), ks.key.get()) != 1)
      return ks.fail(CRYPT_ERROR_PARAM2, 0, CRYPT_ERRTYPE_ATTR_VALUE, 0,
                     "The certificate does not belong to the key in the keyset");
    ks.certificate = share(cert->cert.get());
    // A certificate added first has no label to take over, so it gets this one. A private key
    // added later replaces it with the label of its context.
    if (ks.label.empty()) ks.label = "Certificate";
    int status = keyset_write(ks);
    if (status != CRYPT_OK) ks.certificate.reset();
    return status;
  });
}

C_RET cryptGetPrivateKey(CRYPT_KEYSET keyset, CRYPT_CONTEXT *key, CRYPT_KEYID_TYPE id_type, const char *key_id,
                         const char *password) {
  if (!key) return CRYPT_ERROR_PARAM2;
  *key = 0;
  // Arguments are checked before the keyset handle is looked up, so a bad id is reported even when
  // the handle is bad too.
  if (int status = check_key_id(id_type, key_id); status != CRYPT_OK) return status;
  if (!password || !*password) return CRYPT_ERROR_PARAM5;
  return with_object<keyset_object>(keyset, object_kind::keyset, 1, [&](keyset_object &ks) {
    auto context = std::make_shared<context_object>();
    int status = keyset_find(ks, key_id, password, &context->key, &context->certificate, &context->chain);
    if (status != CRYPT_OK) return status;
    // A key written elsewhere may be shorter than this library makes them.
    int bits = EVP_PKEY_get_bits(context->key.get());
    // The limit applies to RSA keys only, as bit lengths of other algorithms are not comparable.
    // Bits are rounded up to whole bytes: 1020 gives 1027 / 8 = 128, reported as 1024 bits.
    if (EVP_PKEY_get_base_id(context->key.get()) == EVP_PKEY_RSA && bits < context_object::min_key_bytes * 8)
      return refuse_weak_key(ks, 0, (bits + 7) / 8);
    // The label is the id as the caller typed it, already limited to 64 characters by
    // check_key_id.
    context->label = key_id;
    context->key_size = EVP_PKEY_get_size(context->key.get());
    int handle = object_add(context);
    // Returning here leaves the keyset's password as it was; it is replaced only once the key has
    // been handed out.
    if (!handle) return CRYPT_ERROR_MEMORY;
    // The certificate may be in an encrypted part (files written
    // elsewhere): keep the password that opened this keyset until it closes.
    ks.password = password;
    *key = handle;
    return CRYPT_OK;
  });
}

C_RET cryptGetPublicKey(CRYPT_KEYSET keyset, CRYPT_CONTEXT *key, CRYPT_KEYID_TYPE id_type, const char *key_id) {
  if (!key) return CRYPT_ERROR_PARAM2;
  *key = 0;
  if (int status = check_key_id(id_type, key_id); status != CRYPT_OK) return status;
  return with_object<keyset_object>(keyset, object_kind::keyset, 1, [&](keyset_object &ks) {
    x509_ptr cert;
    // Empty means that no password is known yet, which is passed on as null. On a keyset opened
    // for reading, that lasts until cryptGetPrivateKey succeeds.
    const char *password = ks.password.empty() ? nullptr : ks.password.c_str();
    int status = keyset_find(ks, key_id, password, nullptr, &cert);
    if (status != CRYPT_OK) return status;
    int handle = certificate_add(std::move(cert));
    if (!handle) return CRYPT_ERROR_MEMORY;
    *key = handle;
    return CRYPT_OK;
  });
}

C_RET cryptDeleteKey(CRYPT_KEYSET keyset, CRYPT_KEYID_TYPE id_type, const char *key_id) {
  if (int status = check_key_id(id_type, key_id); status != CRYPT_OK) return status;
  return with_object<keyset_object>(keyset, object_kind::keyset, 1, [&](keyset_object &ks) {
    if (int status = require_writable(ks); status != CRYPT_OK) return status;
    // Case is ignored, so "backup" deletes a key labelled "Backup". A keyset with neither key nor
    // certificate matches nothing, whatever its label.
    if ((!ks.key && !ks.certificate) || strcasecmp(ks.label.c_str(), key_id) != 0)
      return ks.fail(CRYPT_ERROR_NOTFOUND, 0, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                     "The keyset holds no key labelled '" + std::string(key_id) + "'");
    ks.key.reset();
    ks.certificate.reset();
    // Clearing the label matters for reuse: cryptAddPublicKey keeps a label that is already set,
    // so a certificate added next would otherwise appear under the deleted key's name.
    ks.label.clear();
    wipe(ks.password);
    return keyset_write(ks);
  });
}
