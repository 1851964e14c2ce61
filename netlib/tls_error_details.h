// The four details that describe the last failure of a TLS session, read
// through the cryptlib entry table for the numbered failure lines of the
// transports and the session start.
#pragma once

#include <cstdint>

#include "win32.h"

struct tls_error_detail {
  int locus;          // CRYPT_ATTR_ERROR_LOCUS
  int type;           // CRYPT_ATTR_ERROR_TYPE
  int code;           // CRYPT_ATTR_ERROR_CODE
  char message[128];  // CRYPT_ATTR_ERROR_MESSAGE, at most 127 characters; empty when none
};

// Fills detail for the session; a detail the library cannot give (or a
// missing entry) stays 0 or empty.
void tls_error_details(int32_t session, tls_error_detail *detail);

// The status the TLS branches report when the entry they need is missing
// from the loaded library (no call is made through a null entry).
constexpr int32_t tls_status_entry_missing = CRYPT_ERROR_NOTAVAIL;
