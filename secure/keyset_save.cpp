#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "secure/secret_wipe.h"

int32_t keyset_save(const key_record *record, const char *keyset_path) {
  const cryptlib_entry_table &c = cryptlib;
  CRYPT_KEYSET keyset = 0;
  if (!c.cryptKeysetOpen ||
      c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, keyset_path, CRYPT_KEYOPT_CREATE) < 0 || !keyset)
    return 1;
  char password[keyset_password_max + 1];
  keyset_password(password);
  if (c.cryptAddPrivateKey) c.cryptAddPrivateKey(keyset, record->private_key, password);
  secret_wipe(password, sizeof password);
  if (c.cryptAddPublicKey) c.cryptAddPublicKey(keyset, record->certificate);
  if (c.cryptKeysetClose) c.cryptKeysetClose(keyset);
  return 1;
}
