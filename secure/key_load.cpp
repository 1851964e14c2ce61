/*
 * Reads a private key and certificate from a keyset file into a new record. Each is fetched
 * independently, so a record may hold both, one or neither.
 */
#include <cstring>

#include "runtime/ama.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "secure/secret_wipe.h"
#include "textfile/text_routines.h"

namespace {
constexpr ama_id key_record_id = 700;
}

key_record *key_load(const char *keyset_path) {
  key_record *record = static_cast<key_record *>(ama_malloc(sizeof(key_record), key_record_id));
  if (!record) return nullptr;
  // Handles start at 0, which is what remains when the keyset does not open or an entry is null.
  std::memset(record, 0, sizeof *record);
  const cryptlib_entry_table &c = cryptlib;
  CRYPT_KEYSET keyset = 0;
  if (keyset_path && c.cryptKeysetOpen &&
      c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, keyset_path, CRYPT_KEYOPT_READONLY) >= 0 &&
      keyset) {
    char password[keyset_password_max + 1];
    keyset_password(password);
    // A failed read resets the handle to 0, since key_free destroys whatever is non-zero.
    if (c.cryptGetPrivateKey &&
        c.cryptGetPrivateKey(keyset, &record->private_key, CRYPT_KEYID_NAME, keyset_key_label, password) < 0)
      record->private_key = 0;
    // The certificate is read without the password, so it can be wiped already here.
    secret_wipe(password, sizeof password);
    if (c.cryptGetPublicKey &&
        c.cryptGetPublicKey(keyset, &record->certificate, CRYPT_KEYID_NAME, keyset_key_label) < 0)
      record->certificate = 0;
    if (c.cryptKeysetClose) c.cryptKeysetClose(keyset);
  }
  if (keyset_path) copy_bounded(record->keyset_name, keyset_path, sizeof record->keyset_name);
  return record;
}
