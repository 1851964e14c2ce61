// cryptlib's interface types: every object is a 32-bit handle and every
// entry answers a 32-bit status, negative on failure. The identifiers below
// are those of the interface version the secure transport is written for;
// the stand-in cl32.dll implements exactly these.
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

// What cryptQueryCapability reports about an algorithm.
struct CRYPT_QUERY_INFO {
  char algo_name[64];
  int block_size;    // bytes; 0 for a public-key algorithm
  int min_key_size;  // bytes
  int key_size;      // the default, bytes
  int max_key_size;  // bytes
};

#define CRYPT_OK 0
// The placeholder handle: the default user of new objects and keysets, the
// object that carries library-wide options, and the value that selects a
// certificate's subject name.
#define CRYPT_UNUSED (-11)

// ---- Statuses (all negative) ------------------------------------------------
#define CRYPT_ERROR_PARAM1 (-1)      // first argument wrong (often: no such object)
#define CRYPT_ERROR_PARAM2 (-2)
#define CRYPT_ERROR_PARAM3 (-3)
#define CRYPT_ERROR_PARAM4 (-4)
#define CRYPT_ERROR_PARAM5 (-5)
#define CRYPT_ERROR_MEMORY (-10)
#define CRYPT_ERROR_NOTINITED (-11)  // library not initialised, or a needed attribute unset
#define CRYPT_ERROR_INITED (-12)     // already set, or the object is complete
#define CRYPT_ERROR_NOSECURE (-13)  // refused as not secure enough (an RSA key below 2048 bits)
#define CRYPT_ERROR_FAILED (-15)
#define CRYPT_ERROR_NOTAVAIL (-20)   // not provided by this library
#define CRYPT_ERROR_PERMISSION (-21) // e.g. writing to a read-only keyset
#define CRYPT_ERROR_WRONGKEY (-22)   // wrong keyset password
#define CRYPT_ERROR_COMPLETE (-24)   // the peer has ended the session
#define CRYPT_ERROR_TIMEOUT (-25)
#define CRYPT_ERROR_INVALID (-26)    // a certificate failed its checks
#define CRYPT_ERROR_OVERFLOW (-30)
#define CRYPT_ERROR_BADDATA (-32)    // malformed data, from a file or a peer
#define CRYPT_ERROR_SIGNATURE (-33)
#define CRYPT_ERROR_OPEN (-40)
#define CRYPT_ERROR_READ (-41)
#define CRYPT_ERROR_WRITE (-42)
#define CRYPT_ERROR_NOTFOUND (-43)
#define CRYPT_ERROR_DUPLICATE (-44)

// ---- Error details of an object (read with cryptGetAttribute[String]) ------
// They describe the object's last failure and stay until the next one.
#define CRYPT_ATTR_ERROR_TYPE 10     // one of CRYPT_ERRTYPE_*
#define CRYPT_ATTR_ERROR_LOCUS 11    // the attribute the failure concerns, 0 when none
#define CRYPT_ATTR_ERROR_CODE 12     // the underlying code (errno, TLS reason, check result)
#define CRYPT_ATTR_ERROR_MESSAGE 13  // text, at most CRYPT_MAX_TEXTSIZE bytes

#define CRYPT_ERRTYPE_NONE 0
#define CRYPT_ERRTYPE_ATTR_VALUE 1    // the attribute's value is wrong
#define CRYPT_ERRTYPE_ATTR_ABSENT 2   // a needed attribute is not set
#define CRYPT_ERRTYPE_ATTR_PRESENT 3  // the attribute is already set
#define CRYPT_ERRTYPE_PEER 4          // the peer or the network failed
#define CRYPT_ERRTYPE_CONSTRAINT 5    // a certificate check failed

// ---- Library-wide option, set on CRYPT_UNUSED ------------------------------
// Seconds that cryptPopData waits for data before it answers with 0 bytes
// (0: answer at once). Read at every call; 1 at start.
#define CRYPT_OPTION_READ_WAIT 118
// 1 (at start): TLS server sessions issue session tickets and resume the
// sessions of clients that return one; 0: every handshake is a full one.
// Read at every server activation.
#define CRYPT_OPTION_SESSION_TICKETS 119
// Seconds (1 to 86400; 7200 at start) that a ticket key seals new tickets;
// it opens them for as long again after the next key takes over.
#define CRYPT_OPTION_TICKET_KEY_LIFETIME 120
// Read only, for diagnostics: TLS contexts alive (one per server key that
// has served, kept while its sessions run, and the shared client ones),
// and key contexts alive (open handles and keys only sessions still hold).
#define CRYPT_OPTION_LIVE_TLS_CONTEXTS 121
#define CRYPT_OPTION_LIVE_KEYS 122

// ---- Context attributes -------------------------------------------------------
#define CRYPT_CTXATTR_ALGO_NAME 1003  // text (also of a session's cipher)
#define CRYPT_CTXATTR_MODE_NAME 1004  // text (also of a session's cipher)
#define CRYPT_CTXATTR_KEY_SIZE 1005   // bytes (also of a session's cipher)
#define CRYPT_CTXATTR_LABEL 1016      // text, 1 to 64 bytes

// ---- Certificate attributes -------------------------------------------------
#define CRYPT_CERTATTR_SELF_SIGNED 2003
#define CRYPT_CERTATTR_FINGERPRINT 2005         // SHA-1 of the encoded certificate, 20 bytes
#define CRYPT_CERTATTR_SUBJECT_PUBLIC_KEY 2016  // a context handle
#define CRYPT_CERTATTR_VALID_FROM 2020          // 4 bytes: signed 32-bit seconds since 1970 UTC
#define CRYPT_CERTATTR_VALID_TO 2021
#define CRYPT_CERTATTR_SUBJECT_NAME 2022        // set to CRYPT_UNUSED: select the subject name
#define CRYPT_CERTATTR_ISSUER_NAME 2023         // set to CRYPT_UNUSED: select the issuer name
#define CRYPT_CERTATTR_DN_TEXT 2031             // the selected name as text ("O=x, CN=y")

#define CRYPT_NAMEATTR_ORGANISATION 2103
#define CRYPT_NAMEATTR_ORG_UNIT 2104
#define CRYPT_NAMEATTR_COMMON_NAME 2105
#define CRYPT_NAMEATTR_EMAIL 2108

// ---- Session attributes -------------------------------------------------------
#define CRYPT_SESSATTR_ACTIVE 6001            // set to 1: run the handshake
#define CRYPT_SESSATTR_PRIVATE_KEY 6005       // server: a context holding a key and its certificate
#define CRYPT_SESSATTR_SERVER_NAME 6008       // client: text, the name to reach and to check
#define CRYPT_SESSATTR_NETWORK_SOCKET 6014    // a connected stream socket
#define CRYPT_SESSATTR_PEER_CERTIFICATE 6017  // a certificate handle owned by the session
// Client: 1 (the default) checks the server's certificate chain against the
// system's trust store and the server name against the certificate's
// subject alternative names (never against its subject's common name); 0
// leaves the check to a caller that pins certificates itself.
#define CRYPT_SESSATTR_VERIFY_PEER 6100
// Milliseconds that the handshake, and each flush, may wait for the peer
// (1 to 3600000; 30000 at creation). Set before activation.
#define CRYPT_SESSATTR_WAIT_MS 6101

// ---- Object, keyset and key types -------------------------------------------
#define CRYPT_CERTTYPE_CERTIFICATE 1
#define CRYPT_SESSTYPE_TLS_CLIENT 3
#define CRYPT_SESSTYPE_TLS_SERVER 4
#define CRYPT_KEYSET_FILE 1  // a PKCS #12 file holding one key and its certificate
#define CRYPT_KEYID_NAME 1   // find a key by its label
#define CRYPT_KEYOPT_NONE 0
#define CRYPT_KEYOPT_READONLY 1
#define CRYPT_KEYOPT_CREATE 2  // a new keyset, replacing any file of that name
#define CRYPT_ALGO_RSA 101
#define CRYPT_CERTFORMAT_DER 1
#define CRYPT_CERTFORMAT_PEM 2

// Texts and binary values delivered by cryptGetAttributeString are never
// longer than this and are not zero-terminated: the length says how many
// bytes were written. A null value asks for the length only.
#define CRYPT_MAX_TEXTSIZE 1024
