#include "textfile/find_entries.h"

namespace {

char upper_char(char c) {
  auto as_resource = reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
  return static_cast<char>(reinterpret_cast<uintptr_t>(CharUpperA(as_resource)));
}

// give_up: no run of any earlier '*' can help either. When the part behind
// a '*' fails from every start, it fails from every later start too, and a
// longer run of an earlier '*' only reaches this '*' later; so the search
// stops at once, which keeps the match linear in the number of stars
// instead of exponential.
enum class match_outcome { match, mismatch, give_up };

match_outcome match_from(const char *pattern, const char *name) {
  for (;;) {
    if (*pattern == '\0') return *name == '\0' ? match_outcome::match : match_outcome::mismatch;
    if (*pattern == '*') {
      if (pattern[1] == '\0') return match_outcome::match;
      // The rest is tried at this character and each later one, never
      // against an empty remainder.
      for (; *name; ++name) {
        match_outcome outcome = match_from(pattern + 1, name);
        if (outcome != match_outcome::mismatch) return outcome;
      }
      return match_outcome::give_up;
    }
    if (*name == '\0') return match_outcome::mismatch;
    if (*pattern != '?' && upper_char(*pattern) != upper_char(*name)) return match_outcome::mismatch;
    ++pattern;
    ++name;
  }
}

}  // namespace

int wildcard_match(const char *pattern, const char *name) {
  return match_from(pattern, name) == match_outcome::match ? 1 : 0;
}
