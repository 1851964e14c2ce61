// The cryptlib entry table: every call of the network library and of the
// secure transport into cryptlib goes through it. Entries are null until
// cryptlib_load binds them (and stay null for exports the library lacks).
//
// cryptlib_load finds cl32.dll with locate_file, loads it and binds its 38
// entries by name; cryptui_load does the same for the two entries of
// cl32ui.dll. Load and unload are done by one thread while no TLS, key or
// certificate operation runs; between them any thread may read the table.
// Text attributes come back without a terminating zero and are never longer
// than CRYPT_MAX_TEXTSIZE bytes.
#pragma once

#include <cstdint>

#include "win32.h"

struct cryptlib_entry_table {
  C_RET (*cryptInit)(void);
  C_RET (*cryptInitEx)(void);
  C_RET (*cryptEnd)(void);
  C_RET (*cryptQueryCapability)(CRYPT_ALGO_TYPE algo, CRYPT_QUERY_INFO *info);
  C_RET (*cryptCreateContext)(CRYPT_CONTEXT *context, CRYPT_USER user, CRYPT_ALGO_TYPE algo);
  C_RET (*cryptDestroyContext)(CRYPT_CONTEXT context);
  C_RET (*cryptSetAttribute)(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, int value);
  C_RET (*cryptSetAttributeString)(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, const void *value,
                                   int length);
  C_RET (*cryptGetAttribute)(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, int *value);
  C_RET (*cryptGetAttributeString)(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, void *value,
                                   int *length);
  C_RET (*cryptDeleteAttribute)(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute);
  C_RET (*cryptAddRandom)(const void *data, int length);
  C_RET (*cryptCreateEnvelope)(CRYPT_ENVELOPE *envelope, CRYPT_USER user, CRYPT_FORMAT_TYPE format);
  C_RET (*cryptDestroyEnvelope)(CRYPT_ENVELOPE envelope);
  C_RET (*cryptCreateSession)(CRYPT_SESSION *session, CRYPT_USER user, CRYPT_SESSION_TYPE type);
  C_RET (*cryptDestroySession)(CRYPT_SESSION session);
  C_RET (*cryptPushData)(CRYPT_HANDLE object, const void *data, int length, int *bytes_copied);
  C_RET (*cryptFlushData)(CRYPT_HANDLE object);
  C_RET (*cryptPopData)(CRYPT_HANDLE object, void *data, int length, int *bytes_copied);
  C_RET (*cryptLogin)(CRYPT_USER *user, const char *name, const char *password);
  C_RET (*cryptLogout)(CRYPT_USER user);
  C_RET (*cryptGenerateKey)(CRYPT_CONTEXT context);
  C_RET (*cryptCreateCert)(CRYPT_CERTIFICATE *certificate, CRYPT_USER user, CRYPT_CERTTYPE_TYPE type);
  C_RET (*cryptDestroyCert)(CRYPT_CERTIFICATE certificate);
  C_RET (*cryptGetCertExtension)(CRYPT_HANDLE object, const char *oid, int *critical, void *extension,
                                 int max_length, int *length);
  C_RET (*cryptAddCertExtension)(CRYPT_CERTIFICATE certificate, const char *oid, int critical,
                                 const void *extension, int length);
  C_RET (*cryptDeleteCertExtension)(CRYPT_CERTIFICATE certificate, const char *oid);
  C_RET (*cryptSignCert)(CRYPT_CERTIFICATE certificate, CRYPT_CONTEXT sign_key);
  C_RET (*cryptCheckCert)(CRYPT_CERTIFICATE certificate, CRYPT_HANDLE check_key);
  C_RET (*cryptImportCert)(const void *encoded, int length, CRYPT_USER user, CRYPT_CERTIFICATE *certificate);
  C_RET (*cryptExportCert)(void *encoded, int max_length, int *length, CRYPT_CERTFORMAT_TYPE format,
                           CRYPT_CERTIFICATE certificate);
  C_RET (*cryptKeysetOpen)(CRYPT_KEYSET *keyset, CRYPT_USER user, CRYPT_KEYSET_TYPE type, const char *name,
                           CRYPT_KEYOPT_TYPE options);
  C_RET (*cryptKeysetClose)(CRYPT_KEYSET keyset);
  C_RET (*cryptGetPublicKey)(CRYPT_KEYSET keyset, CRYPT_CONTEXT *key, CRYPT_KEYID_TYPE id_type, const char *key_id);
  C_RET (*cryptGetPrivateKey)(CRYPT_KEYSET keyset, CRYPT_CONTEXT *key, CRYPT_KEYID_TYPE id_type,
                              const char *key_id, const char *password);
  C_RET (*cryptAddPublicKey)(CRYPT_KEYSET keyset, CRYPT_CERTIFICATE certificate);
  C_RET (*cryptAddPrivateKey)(CRYPT_KEYSET keyset, CRYPT_HANDLE key, const char *password);
  C_RET (*cryptDeleteKey)(CRYPT_KEYSET keyset, CRYPT_KEYID_TYPE id_type, const char *key_id);
  // From cl32ui.dll.
  C_RET (*cryptUIGenerateKey)(CRYPT_USER user, CRYPT_CONTEXT *context, CRYPT_CERTIFICATE *certificate,
                              char *password, HWND parent);
  C_RET (*cryptUIDisplayCert)(CRYPT_CERTIFICATE certificate, HWND parent);
};

// The library-wide table; all null at load.
extern cryptlib_entry_table cryptlib;

// 1 when cl32.dll was found, loaded and bound (cryptInit called when
// present, its status not examined); 0 when it was found nowhere or would
// not load, and nothing changes. Does not test for an earlier load: call it
// once, and cryptlib_unload once.
int32_t cryptlib_load(void);
// cryptui_unload, then, when cl32.dll is loaded, cryptEnd (when present)
// and the unload, which also clears every entry. 1 always, also without a
// load.
int32_t cryptlib_unload(void);
// 1 while cl32.dll is loaded, else 0.
int32_t cryptlib_loaded(void);
// 1 when cl32ui.dll is loaded with both of its entries; 0 when it is found
// nowhere, will not load or lacks an entry (it is then unloaded again).
int32_t cryptui_load(void);
// 1 while cl32ui.dll is loaded, else 0.
int32_t cryptui_loaded(void);
// Unloads cl32ui.dll when it is loaded and clears its two entries. 1 always.
int32_t cryptui_unload(void);
