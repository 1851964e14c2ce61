/*
 * Escapes a name byte by byte for a DN or a filter, then puts it into the administrator's pattern;
 * the escaping has to come first, since ldap_pattern_filled inserts its value as it is.
 */
#include "host/accounts/ldap/ldap_escape.h"

namespace {

void put_hex(std::string &out, unsigned char byte) {
  constexpr char digits[] = "0123456789abcdef";
  out += '\\';
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

bool printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

}  // namespace

std::string ldap_dn_value_escaped(std::string_view name) {
  std::string out;
  out.reserve(name.size() * 3);
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up do not turn negative in the range test and the hex
    // digits. "#a,b " becomes "\23a\2cb\20".
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    const bool special = std::string_view(",+\"\\<>;=").find(static_cast<char>(byte)) != std::string_view::npos;
    const bool edge_space = byte == ' ' && (i == 0 || i + 1 == name.size());
    const bool leading_hash = byte == '#' && i == 0;
    if (special || edge_space || leading_hash || !printable_ascii(byte))
      put_hex(out, byte);
    else
      out += static_cast<char>(byte);
  }
  return out;
}

std::string ldap_filter_value_escaped(std::string_view name) {
  std::string out;
  out.reserve(name.size() * 3);
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '*' || c == '(' || c == ')' || c == '\\' || !printable_ascii(byte))
      put_hex(out, byte);
    else
      out += c;
  }
  return out;
}

std::string ldap_pattern_filled(std::string_view pattern, std::string_view value) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // One pass over the pattern only: the inserted value is not scanned again, so a name that
    // itself holds %u stays as it is. A lone % is copied unchanged.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'u') {
      out += value;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}
