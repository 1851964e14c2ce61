// A user name made into an LDAP DN attribute value or filter assertion
// value, escaped so that it stays one value whatever it holds: no name ever
// adds an RDN, an attribute, a wildcard or a filter term.
#pragma once

#include <string>
#include <string_view>

// The name as an RFC 4514 attribute value: every byte that has a meaning
// in a DN (, + " \ < > ; = and NUL), a leading space or '#', a trailing
// space, and every byte outside printable ASCII as \XX.
std::string ldap_dn_value_escaped(std::string_view name);

// The name as an RFC 4515 assertion value: * ( ) \ and NUL, and every byte
// outside printable ASCII, as \XX.
std::string ldap_filter_value_escaped(std::string_view name);

// The pattern with every %u replaced by value (already escaped for where
// it goes); the rest of the pattern is the administrator's, kept as it is.
std::string ldap_pattern_filled(std::string_view pattern, std::string_view value);
