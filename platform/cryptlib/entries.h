// The 38 entries of cl32.dll, published by name through the module
// descriptor (exports.cpp). Signatures are those of the entry table in
// secure/cryptlib_binding.h. Every entry answers CRYPT_OK or a negative
// status; before cryptInit every entry but cryptInit/cryptInitEx answers
// CRYPT_ERROR_NOTINITED.
#pragma once

#include "win32.h"

// Declares the C interface through which callers reach contexts, certificates, keysets, envelopes
// and sessions. Objects are named by handles: a create or open entry writes one through its
// pointer argument, later entries take it, and a destroy or close entry ends it. To store a new
// key, create a context, set its size if needed, set a label, generate, then pass the context to
// cryptAddPrivateKey on a keyset opened with CRYPT_KEYOPT_CREATE.
C_RET cryptInit(void);
C_RET cryptInitEx(void);
C_RET cryptEnd(void);
C_RET cryptQueryCapability(CRYPT_ALGO_TYPE algo, CRYPT_QUERY_INFO *info);
// Accepts only CRYPT_UNUSED as user and CRYPT_ALGO_RSA as algorithm. The context starts without a
// key.
C_RET cryptCreateContext(CRYPT_CONTEXT *context, CRYPT_USER user, CRYPT_ALGO_TYPE algo);
C_RET cryptDestroyContext(CRYPT_CONTEXT context);
C_RET cryptSetAttribute(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, int value);
C_RET cryptSetAttributeString(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, const void *value, int length);
C_RET cryptGetAttribute(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, int *value);
C_RET cryptGetAttributeString(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, void *value, int *length);
C_RET cryptDeleteAttribute(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute);
C_RET cryptAddRandom(const void *data, int length);
C_RET cryptCreateEnvelope(CRYPT_ENVELOPE *envelope, CRYPT_USER user, CRYPT_FORMAT_TYPE format);
C_RET cryptDestroyEnvelope(CRYPT_ENVELOPE envelope);
C_RET cryptCreateSession(CRYPT_SESSION *session, CRYPT_USER user, CRYPT_SESSION_TYPE type);
C_RET cryptDestroySession(CRYPT_SESSION session);
C_RET cryptPushData(CRYPT_HANDLE object, const void *data, int length, int *bytes_copied);
C_RET cryptFlushData(CRYPT_HANDLE object);
C_RET cryptPopData(CRYPT_HANDLE object, void *data, int length, int *bytes_copied);
C_RET cryptLogin(CRYPT_USER *user, const char *name, const char *password);
C_RET cryptLogout(CRYPT_USER user);
// Works once per context: a second call, or one on a context read from a keyset, answers
// CRYPT_ERROR_INITED.
C_RET cryptGenerateKey(CRYPT_CONTEXT context);
C_RET cryptCreateCert(CRYPT_CERTIFICATE *certificate, CRYPT_USER user, CRYPT_CERTTYPE_TYPE type);
C_RET cryptDestroyCert(CRYPT_CERTIFICATE certificate);
C_RET cryptGetCertExtension(CRYPT_HANDLE object, const char *oid, int *critical, void *extension, int max_length,
                            int *length);
C_RET cryptAddCertExtension(CRYPT_CERTIFICATE certificate, const char *oid, int critical, const void *extension,
                            int length);
C_RET cryptDeleteCertExtension(CRYPT_CERTIFICATE certificate, const char *oid);
C_RET cryptSignCert(CRYPT_CERTIFICATE certificate, CRYPT_CONTEXT sign_key);
C_RET cryptCheckCert(CRYPT_CERTIFICATE certificate, CRYPT_HANDLE check_key);
C_RET cryptImportCert(const void *encoded, int length, CRYPT_USER user, CRYPT_CERTIFICATE *certificate);
C_RET cryptExportCert(void *encoded, int max_length, int *length, CRYPT_CERTFORMAT_TYPE format,
                      CRYPT_CERTIFICATE certificate);
C_RET cryptKeysetOpen(CRYPT_KEYSET *keyset, CRYPT_USER user, CRYPT_KEYSET_TYPE type, const char *name,
                      CRYPT_KEYOPT_TYPE options);
C_RET cryptKeysetClose(CRYPT_KEYSET keyset);
// Despite the type of key, the handle written there is that of a certificate object, so it is not
// one to pass to cryptDestroyContext.
C_RET cryptGetPublicKey(CRYPT_KEYSET keyset, CRYPT_CONTEXT *key, CRYPT_KEYID_TYPE id_type, const char *key_id);
C_RET cryptGetPrivateKey(CRYPT_KEYSET keyset, CRYPT_CONTEXT *key, CRYPT_KEYID_TYPE id_type, const char *key_id,
                         const char *password);
C_RET cryptAddPublicKey(CRYPT_KEYSET keyset, CRYPT_CERTIFICATE certificate);
// The key must be a context that holds both a key and a label, and the password must not be empty.
C_RET cryptAddPrivateKey(CRYPT_KEYSET keyset, CRYPT_HANDLE key, const char *password);
// Removes the private key and the certificate together, since the two share one label.
C_RET cryptDeleteKey(CRYPT_KEYSET keyset, CRYPT_KEYID_TYPE id_type, const char *key_id);
