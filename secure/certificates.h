// Descriptions of cryptlib objects around a TLS session: the cipher in use,
// the details of the peer's certificate, and a fingerprint check that
// learns a peer's fingerprint at first contact and compares it later. All
// calls go through the cryptlib entry table; an entry the loaded library
// lacks counts as a value not delivered.
#pragma once

#include <cstdint>

#include "win32.h"

// The longest text cipher_description writes, its zero included: two texts
// of at most 255 characters and the rest of the line.
constexpr int cipher_description_size = 544;

// Writes "%s, %s mode, keysize %d bits" (algorithm name, mode name, key
// size in bits) of the object (an established session or a key context)
// into text, which holds cipher_description_size bytes. A value the
// library does not deliver counts as empty or 0. Result 1.
int32_t cipher_description(CRYPT_HANDLE object, char *text);

// Owned by the caller; cert_info_get clears it.
struct cert_info {
  char subject_name[128];  // the subject's name in the library's text form, at most 127 characters
  char fingerprint[67];    // upper-case hex, two digits per byte, at most 33 bytes
  int32_t valid_from;      // calendar time (seconds since 1970)
  int32_t valid_to;
};

// Selector bits of cert_info_get.
constexpr int32_t cert_info_subject = 0x1;
constexpr int32_t cert_info_validity = 0x4;
constexpr int32_t cert_info_fingerprint = 0x8;
constexpr int32_t cert_info_all = cert_info_subject | cert_info_validity | cert_info_fingerprint;

// Clears info, then fills the parts the selector asks for from the
// session's peer certificate. 1 when the session has a peer certificate
// (a part the library does not deliver stays cleared), 0 when not.
int32_t cert_info_get(CRYPT_SESSION session, int32_t selector, cert_info *info);

// Trust on first use. stored is a buffer of at least 67 bytes. -1: the
// session has no peer certificate; 2: stored was empty and now holds the
// peer's fingerprint; 1: stored equals the peer's fingerprint (case
// ignored); 0: it differs.
int32_t fingerprint_check(CRYPT_SESSION session, char *stored);
