// The wildcard rules of the Windows directory search.
#include <cctype>
#include <cstring>
#include <string>

#include "file_info.h"

namespace {

bool same(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// '*' and '?' alone, by the usual backtracking to the last star.
bool plain_match(const char *pattern, const char *name) {
  const char *star = nullptr;
  const char *resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && same(*pattern, *name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

namespace hwin32 {

bool wildcard_matches(const char *pattern, const char *name) {
  if (plain_match(pattern, name)) return true;
  // A name without an extension is matched by "x.*" and "x." as by "x".
  if (std::strchr(name, '.')) return false;
  std::string p = pattern;
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0) return plain_match(p.substr(0, p.size() - 2).c_str(), name);
  if (p.size() >= 1 && p.back() == '.') return plain_match(p.substr(0, p.size() - 1).c_str(), name);
  return false;
}

}  // namespace hwin32
