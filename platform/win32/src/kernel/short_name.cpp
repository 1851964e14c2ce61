// 8.3 short names, as a Windows file system gives them to long names.
#include <cctype>
#include <cstring>
#include <string>

#include "file_info.h"

namespace {

// Characters a short name may hold besides letters and digits (and bytes
// above 127).
bool short_name_char(unsigned char c) {
  return std::isalnum(c) || c >= 128 || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The character as it goes into a generated short name: upper-cased, '_'
// for those a short name cannot hold, nothing for blanks and dots.
std::string short_form(const std::string &part, size_t limit) {
  std::string out;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    out += short_name_char(c) ? static_cast<char>(std::toupper(c)) : '_';
  }
  return out;
}

}  // namespace

namespace hwin32 {

bool fits_8dot3(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return true;
  std::string::size_type dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char c : base + ext)
    if (!short_name_char(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string short_name(const std::string &name, int n) {
  std::string trimmed = name.substr(std::min(name.find_first_not_of('.'), name.size()));
  std::string::size_type dot = trimmed.rfind('.');
  std::string ext = dot == std::string::npos ? "" : short_form(trimmed.substr(dot + 1), 3);
  const std::string number = std::to_string(n);
  // The base gives way to "~n" so that the whole stays within eight.
  std::string out = short_form(dot == std::string::npos ? trimmed : trimmed.substr(0, dot), 8 - 1 - number.size());
  if (out.empty()) out.push_back('_');
  out += '~';
  out += number;
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

}  // namespace hwin32
