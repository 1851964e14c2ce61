// Key contexts: RSA keys with a label, generated here or read from a keyset.
#include <openssl/rsa.h>

#include "entries.h"
#include "object_kinds.h"

namespace cl32 {

namespace {

// Carries an RSA key context from creation to destruction: it starts without a key behind a
// handle, takes a size in bytes and a label through attributes, and is then filled with a
// generated key. The size is frozen once a key exists, so another size must be set before
// cryptGenerateKey; the label may come before or after generation, but is set only once. Refusals
// made on an existing object go through fail(), which records the attribute and a message along
// with the status.
constexpr int max_key_bytes = 512;  // 4096 bits
constexpr size_t max_label = 64;

}  // namespace

// Takes the base crypt_object because keyset.cpp reports a short key against the keyset it was
// read from. The size arrives in bytes and is reported in bits: 128 gives 1024.
int refuse_weak_key(crypt_object &object, int attribute, int bytes) {
  return object.fail(CRYPT_ERROR_NOSECURE, attribute, CRYPT_ERRTYPE_ATTR_VALUE, bytes * 8,
                     "RSA keys of " + std::to_string(bytes * 8) + " bits are too weak; at least " +
                         std::to_string(context_object::min_key_bytes * 8) + " bits are needed");
}

int context_object::set_int(int attribute, int value) {
  if (attribute != CRYPT_CTXATTR_KEY_SIZE) return unknown_attribute(attribute);
  if (key)
    return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                "The key exists already; its size can no longer change");
  // Positive but short sizes get their own status: 128 ends here as 1024 bits, while 0, negative
  // values and anything above 512 fall through to the range check below.
  if (value > 0 && value < min_key_bytes) return refuse_weak_key(*this, attribute, value);
  if (value < min_key_bytes || value > max_key_bytes)
    return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, value,
                "RSA key sizes go from 256 to 512 bytes (2048 to 4096 bits)");
  key_size = value;
  return CRYPT_OK;
}

int context_object::set_text(int attribute, const std::string &value) {
  if (attribute != CRYPT_CTXATTR_LABEL) return unknown_attribute(attribute);
  if (!label.empty())
    return fail(CRYPT_ERROR_INITED, attribute, CRYPT_ERRTYPE_ATTR_PRESENT, 0, "The key already has a label");
  if (value.empty() || value.size() > max_label)
    return fail(CRYPT_ERROR_PARAM3, attribute, CRYPT_ERRTYPE_ATTR_VALUE, static_cast<int>(value.size()),
                "A key label has 1 to 64 characters");
  label = value;
  return CRYPT_OK;
}

// Before generation this answers the size that will be asked for, afterwards that of the key
// itself. Both are in bytes, so 256 stands for 2048 bits.
int context_object::get_int(int attribute, int *value) {
  if (attribute != CRYPT_CTXATTR_KEY_SIZE) return unknown_attribute(attribute);
  *value = key ? EVP_PKEY_get_size(key.get()) : key_size;
  return CRYPT_OK;
}

int context_object::get_text(int attribute, std::string &out) {
  switch (attribute) {
    case CRYPT_CTXATTR_ALGO_NAME:
      out = "RSA";
      return CRYPT_OK;
    case CRYPT_CTXATTR_LABEL:
      if (label.empty())
        return fail(CRYPT_ERROR_NOTINITED, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0, "The key has no label");
      out = label;
      return CRYPT_OK;
    case CRYPT_CTXATTR_MODE_NAME:
      return fail(CRYPT_ERROR_NOTAVAIL, attribute, CRYPT_ERRTYPE_ATTR_ABSENT, 0,
                  "A public-key algorithm has no mode of operation");
    default:
      return unknown_attribute(attribute);
  }
}

}  // namespace cl32

using namespace cl32;

C_RET cryptCreateContext(CRYPT_CONTEXT *context, CRYPT_USER user, CRYPT_ALGO_TYPE algo) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  if (!context) return CRYPT_ERROR_PARAM1;
  *context = 0;
  if (user != CRYPT_UNUSED) return CRYPT_ERROR_PARAM2;
  if (algo != CRYPT_ALGO_RSA) return CRYPT_ERROR_NOTAVAIL;
  int handle = object_add(std::make_shared<context_object>());
  if (!handle) return CRYPT_ERROR_MEMORY;
  *context = handle;
  return CRYPT_OK;
}

C_RET cryptDestroyContext(CRYPT_CONTEXT context) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  return object_remove(context, object_kind::context) ? CRYPT_OK : CRYPT_ERROR_PARAM1;
}

C_RET cryptGenerateKey(CRYPT_CONTEXT context) {
  return with_object<context_object>(context, object_kind::context, 1, [](context_object &ctx) {
    if (ctx.key)
      return ctx.fail(CRYPT_ERROR_INITED, CRYPT_CTXATTR_KEY_SIZE, CRYPT_ERRTYPE_ATTR_PRESENT, 0,
                      "The context already holds a key");
    // EVP_RSA_gen takes bits, so a size of 256 becomes 2048. It returns null on failure, which
    // leaves ctx.key empty and lets the caller try again.
    EVP_PKEY *key = EVP_RSA_gen(static_cast<unsigned>(ctx.key_size) * 8);
    if (!key)
      return ctx.fail(CRYPT_ERROR_FAILED, 0, CRYPT_ERRTYPE_NONE, 0, "RSA key generation failed");
    ctx.key.reset(key);
    return CRYPT_OK;
  });
}
