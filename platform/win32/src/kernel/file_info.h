// What the file calls report about one directory entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>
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
// separate short name).
bool fits_8dot3(std::string_view name);

// What a generated short name keeps of a long name: the base (at most
// eight characters) and the extension (at most three), upper-cased, with
// '_' for characters a short name cannot hold, blanks, leading dots and
// the last dot dropped.
struct short_parts {
  std::string base;
  std::string extension;
};
short_parts short_parts_of(std::string_view name);
// The n-th numbered short name ("Long File Name.text", 1 -> "LONGFI~1.TEX").
std::string short_name(const short_parts &parts, int n);
std::string short_name(const std::string &name, int n);
// The n-th hashed short name: the first two characters, four hexadecimal
// digits from the whole long name, "~n" and the extension
// ("Long File Name.text", 1 -> "LOxxxx~1.TEX").
std::string hashed_short_name(std::string_view name, const short_parts &parts, int n);
// The 16 bits of a long name that its hashed short names carry.
unsigned name_hash(std::string_view name);

// The order a directory lists its names in: "." and ".." first, then
// without regard to case, names equal but for case by byte value.
bool listed_before(std::string_view a, std::string_view b);

// The short names of one directory's names, given in listing order: empty
// for a name that fits 8.3, otherwise distinct from each other and from
// the 8.3 names among names. The first four long names of a numbered form
// get the first free numbers (skipping 8.3 names spelt so); later ones,
// and those that find no number below 10, get hashed names, numbered in
// listing order among the names of one hash. Linear in the number of names.
std::vector<std::string> short_names_of(const std::vector<std::string> &names);

// The names of dir (a host path; "" is the current directory) in listing
// order, "." and ".." left out in the root. Empty when dir cannot be read.
std::vector<std::string> listed_names(const std::string &dir);

// Whether name has the shape of a generated short name: 8.3 and a '~'.
bool may_be_generated_short_name(std::string_view name);

// The long name of dir whose short name, as a listing of dir gives it,
// is short_name (case ignored); empty when there is none or short_name
// could not be a generated one. Reads dir once when it could.
std::string entry_of_short_name(const std::string &dir, const std::string &short_name);

// The short name of one entry, worked out in a single pass over its
// directory (each other entry given to see, in any order), equal to what
// short_names_of gives it.
class short_name_lookup {
 public:
  explicit short_name_lookup(const std::string &name);
  void see(std::string_view entry);
  std::string result() const;

 private:
  std::string name_;
  short_parts parts_;
  unsigned hash_;
  std::string hashed_base_;  // the first six characters of our hashed names
  std::vector<std::string> taken_;  // 8.3 names a candidate could meet
  int rank_ = 0;
  int same_hash_before_ = 0;
  bool hashed_base_is_a_form_ = false;
};

}  // namespace hwin32
