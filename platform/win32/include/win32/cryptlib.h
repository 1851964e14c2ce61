// cryptlib's interface types: every object is a 32-bit handle and every
// entry answers a 32-bit status, negative on failure. The attribute and
// type identifiers are defined with the secure-transport work.
#pragma once

#include "types.h"

#define C_RET int

typedef int CRYPT_HANDLE;
typedef int CRYPT_USER;
typedef int CRYPT_CONTEXT;
typedef int CRYPT_CERTIFICATE;
typedef int CRYPT_KEYSET;
typedef int CRYPT_SESSION;
typedef int CRYPT_ENVELOPE;
typedef int CRYPT_ATTRIBUTE_TYPE;
typedef int CRYPT_ALGO_TYPE;
typedef int CRYPT_FORMAT_TYPE;
typedef int CRYPT_SESSION_TYPE;
typedef int CRYPT_CERTTYPE_TYPE;
typedef int CRYPT_CERTFORMAT_TYPE;
typedef int CRYPT_KEYSET_TYPE;
typedef int CRYPT_KEYOPT_TYPE;
typedef int CRYPT_KEYID_TYPE;
struct CRYPT_QUERY_INFO;

#define CRYPT_OK 0
#define CRYPT_UNUSED (-101)
