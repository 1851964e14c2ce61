// Writing a keyset so that a keyset already at the path is replaced only by
// a complete one: the new keyset goes to a temporary file of its own beside
// it and is renamed over the old file only when every step succeeded.
#include <cstdio>
#include <cstring>
#include <random>

#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "secure/secret_wipe.h"

namespace {

// "<path>.<16 hex digits>.new": unpredictable, in the same directory (so
// the rename stays on one file system), and created here exclusively, so a
// file someone placed under that name is never written through.
int32_t create_temporary(const char *keyset_path, char *temporary, size_t size) {
  std::random_device source;
  for (int attempt = 0; attempt < 4; ++attempt) {
    unsigned long long tag = (static_cast<unsigned long long>(source()) << 32) ^ source();
    int length = std::snprintf(temporary, size, "%s.%016llx.new", keyset_path, tag);
    if (length < 0 || static_cast<size_t>(length) >= size) return 0;
    int handle = crt_open(temporary, CRT_O_WRONLY | CRT_O_CREAT | CRT_O_EXCL | CRT_O_BINARY,
                          CRT_S_IREAD | CRT_S_IWRITE);
    if (handle >= 0) {
      crt_close(handle);
      return 1;
    }
  }
  return 0;
}

// The key and the certificate into a new keyset at path: 1 when both are in
// it and it is closed.
int32_t write_keyset(const key_record *record, const char *path) {
  const cryptlib_entry_table &c = cryptlib;
  if (!c.cryptKeysetOpen || !c.cryptAddPrivateKey || !c.cryptAddPublicKey || !c.cryptKeysetClose) return 0;
  CRYPT_KEYSET keyset = 0;
  if (c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path, CRYPT_KEYOPT_CREATE) < 0 || !keyset)
    return 0;
  char password[keyset_password_max + 1];
  keyset_password(password);
  bool stored = c.cryptAddPrivateKey(keyset, record->private_key, password) >= 0;
  secret_wipe(password, sizeof password);
  stored = stored && c.cryptAddPublicKey(keyset, record->certificate) >= 0;
  bool closed = c.cryptKeysetClose(keyset) >= 0;
  return stored && closed ? 1 : 0;
}

}  // namespace

int32_t keyset_save(const key_record *record, const char *keyset_path) {
  if (!record || !keyset_path || !*keyset_path) return 0;
  char temporary[MAX_PATH];
  if (!create_temporary(keyset_path, temporary, sizeof temporary)) return 0;
  if (write_keyset(record, temporary) &&
      MoveFileExA(temporary, keyset_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 1;
  DeleteFileA(temporary);
  return 0;
}
