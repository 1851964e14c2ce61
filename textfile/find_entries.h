// Directory enumeration (find-first / find-next / find-close) over the
// platform's directory search, with an attribute filter and a
// case-insensitive wildcard filter on the long name; and the two text
// operations it uses. The caller owns the find_record; all state of an
// enumeration lives in it, so threads may enumerate at once.
#pragma once

#include <cstdint>

#include "win32.h"

// find_first flags.
constexpr uint32_t find_flag_file_times = 0x2;   // copy the three file times
constexpr uint32_t find_flag_short_name = 0x4;   // copy the 8.3 short name
constexpr uint32_t find_flag_keep_star_dot_star = 0x10;  // a final "*.*" stays "*.*"
constexpr uint32_t find_flag_exclusive = 0x1000;  // refuse entries with none of the selected bits

// Hidden, system, directory, device and offline.
constexpr uint32_t find_special_attributes = 0x1056;

struct find_state;

struct find_record {
  char name[260];        // long name, at most 255 characters
  char short_name[32];   // only with find_flag_short_name, at most 31 characters
  uint32_t size;         // low 32 bits of the size in bytes
  uint32_t attributes;   // the platform's attribute bits
  uint16_t dos_time;     // last write, local time, MS-DOS format
  uint16_t dos_date;
  FILETIME creation_time;  // UTC; these three only with find_flag_file_times
  FILETIME last_write_time;
  FILETIME last_access_time;
  find_state *state;     // present while an enumeration is open
};

// Opens an enumeration of path (a directory path whose last part may hold
// '*' and '?'; read only during this call) and delivers its first accepted
// entry. Attribute filter with selection S: S 0 accepts only entries
// without special bits; otherwise an entry sharing a bit with S is
// accepted, and one sharing none is accepted only if it has no special bit
// and find_flag_exclusive is not given. 0: the record holds the entry, the
// enumeration stays open (call find_close). -1: nothing accepted or no
// memory; the record is cleared and nothing stays open.
int find_first(const char *path, find_record *record, uint32_t selection, uint32_t flags);
// 0: the next accepted entry is in the record. -1: no further entry, a
// failed read, or no open enumeration; the caller still calls find_close.
int find_next(find_record *record);
// Ends the enumeration and clears the record's state: 1, or 0 when the
// record had none (nothing changes then).
int find_close(find_record *record);

// 1 when name matches pattern, else 0. '?' takes one character, '*' any
// run (every run is tried), other characters compare after the platform's
// single-character upper-casing. A '*' with more pattern behind it needs at
// least one name character left.
int wildcard_match(const char *pattern, const char *name);
// The name part of path (a pointer into it, no copy): what follows the
// last ':', '\' or '/', also one in the first position; the whole text when
// it holds none; empty when it ends in one.
const char *path_basename(const char *path);
char *path_basename(char *path);
