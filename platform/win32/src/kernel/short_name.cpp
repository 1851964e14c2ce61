// 8.3 short names, as a Windows file system gives them to long names.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "file_info.h"

namespace {

// Characters a short name may hold besides letters and digits (and bytes
// above 127).
bool short_name_char(unsigned char c) {
  return std::isalnum(c) || c >= 128 || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// What each byte becomes in a generated short name: upper-cased, '_' for
// characters a short name cannot hold, nothing (0) for blanks and dots.
// A table, since every entry of a large directory passes through it.
struct short_form_table {
  char of[256];
  short_form_table() {
    for (int c = 0; c < 256; ++c) {
      const auto b = static_cast<unsigned char>(c);
      of[c] = b == ' ' || b == '.' || b == 0 ? '\0' : short_name_char(b) ? static_cast<char>(std::toupper(b)) : '_';
    }
  }
};

// Appends the short form of text[from, to) to out, up to limit characters in all.
void append_short_form(std::string &out, std::string_view text, size_t from, size_t to, size_t limit) {
  static const short_form_table table;
  for (size_t i = from; i < to && out.size() < limit; ++i)
    if (const char c = table.of[static_cast<unsigned char>(text[i])]) out += c;
}

// base "~n" [. extension], the base giving way so that the whole stays
// within eight characters before the dot.
std::string with_number(std::string base, int n, const std::string &extension) {
  const std::string number = std::to_string(n);
  if (base.size() > 7 - number.size()) base.resize(7 - number.size());
  if (base.empty()) base.push_back('_');
  base += '~';
  base += number;
  if (!extension.empty()) {
    base += '.';
    base += extension;
  }
  return base;
}

}  // namespace

namespace hwin32 {

unsigned name_hash(std::string_view name) {
  uint32_t hash = 2166136261u;  // FNV-1a, folded to 16 bits
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return (hash >> 16) ^ (hash & 0xFFFFu);
}

bool fits_8dot3(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  const std::string_view::size_type dot = name.find('.');
  const size_t base = dot == std::string_view::npos ? name.size() : dot;
  const size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || extension > 3 || (dot != std::string_view::npos && extension == 0)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !short_name_char(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

short_parts short_parts_of(std::string_view name) {
  const size_t start = std::min(name.find_first_not_of('.'), name.size());  // leading dots go
  const std::string_view::size_type dot = name.rfind('.');
  short_parts parts;
  if (dot == std::string_view::npos || dot < start) {
    append_short_form(parts.base, name, start, name.size(), 8);
  } else {
    append_short_form(parts.base, name, start, dot, 8);
    append_short_form(parts.extension, name, dot + 1, name.size(), 3);
  }
  return parts;
}

std::string short_name(const short_parts &parts, int n) { return with_number(parts.base, n, parts.extension); }

std::string hashed_short_name(std::string_view name, const short_parts &parts, int n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const unsigned hash = name_hash(name);
  std::string base = parts.base.substr(0, 2);
  for (int shift = 12; shift >= 0; shift -= 4) base += digits[(hash >> shift) & 0xFu];
  return with_number(std::move(base), n, parts.extension);
}

std::string short_name(const std::string &name, int n) { return short_name(short_parts_of(name), n); }

}  // namespace hwin32
