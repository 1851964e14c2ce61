// The four details that describe the last failure of a TLS session, read
// through the cryptlib entry table for the numbered failure lines of the
// transports and the session start.
#pragma once

#include <cstdint>

struct tls_error_detail {
  int locus;         // attribute 11
  int type;          // attribute 10
  int code;          // attribute 12
  char message[128]; // attribute 13, at most 127 characters; empty when none
};

// Fills detail for the session; a detail the library cannot give (or a
// missing entry) stays 0 or empty.
void tls_error_details(int32_t session, tls_error_detail *detail);

// The status the TLS branches report when the entry they need is missing
// from the loaded library (no call is made through a null entry).
constexpr int32_t tls_status_entry_missing = -1;
