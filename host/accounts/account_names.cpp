/*
 * Checks a name byte by byte and stops at the 256th, so an overlong text is never read through.
 */
#include "host/accounts/account_names.h"

bool account_name_valid(const char *name) {
  if (!name || !name[0] || name[0] == '#') return false;
  size_t length = 0;
  for (const char *p = name; *p; ++p, ++length) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ':' || c < 32 || c == 127 || length >= account_name_max) return false;
  }
  return true;
}
