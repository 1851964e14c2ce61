// What the file calls report about one directory entry.
#pragma once

#include <string>
#include <sys/stat.h>

#include "win32.h"

namespace hwin32 {

// The Windows attribute bits of an entry: directory 0x10, archive 0x20 for
// a regular file, device 0x40 for anything else (devices, pipes,
// sockets), read-only 0x01 when the owner may not write, hidden 0x02 for
// a name that begins with '.' (but not "." or "..").
DWORD attributes_from(const struct stat &st, const std::string &name);

// Fills a find record for the entry at host_path, reported under name:
// attributes, size and the three file times. The short name is left
// empty. false when the entry cannot be examined.
bool describe_entry(const std::string &host_path, const std::string &name, WIN32_FIND_DATAA &data);

// Windows file time (100 ns since 1601-01-01 UTC) of a Linux time.
FILETIME filetime_from(const struct timespec &t);

// Windows wildcard match of a name: '*' any run, '?' one character, case
// ignored; a pattern ending in ".*" or "." also matches the name without
// an extension ("*.*" matches "README").
bool wildcard_matches(const char *pattern, const char *name);

// Whether a long name is also a valid 8.3 name (then Windows gives no
// separate short name); and the n-th generated short name for one that
// is not ("Long File Name.text", 1 -> "LONGFI~1.TEX").
bool fits_8dot3(const std::string &name);
std::string short_name(const std::string &name, int n);

}  // namespace hwin32
