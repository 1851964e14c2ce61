// The settings of the "ldap:URI" back end, and the checks made on them when
// the back end is opened: the URI's scheme, how the entry of a name is found
// (a DN template or a search), the identity used to search and to set
// passwords, and transport security.
#pragma once

#include <string>

struct ldap_settings {
  std::string uri;            // ldapi://..., ldaps://... or ldap://...
  std::string user_dn;        // a DN template holding %u, or empty for a search
  std::string search_base;    // where a search for the entry starts
  std::string search_filter;  // the search's filter holding %u; empty: (uid=%u)
  std::string bind_dn;        // who searches and sets passwords; empty: anonymous searches, no passwd
  std::string bind_password_file;  // the file whose first line is bind_dn's password
  bool starttls = true;            // an ldap:// URI must be upgraded by StartTLS
  std::string tls_ca_file;         // certificates trusted for ldaps:// and StartTLS; empty: the system's
};

// The filter used when LDAP_SEARCH_FILTER is empty.
inline constexpr char ldap_default_search_filter[] = "(uid=%u)";

// Checks settings before any connection is made. 1 usable; 0 with *error
// set in words for the administrator (never a password).
int ldap_settings_check(const ldap_settings &settings, std::string *error);

// Whether the URI's connections must be upgraded by StartTLS: an ldap://
// URI unless settings turn it off (ldapi:// and ldaps:// never are).
bool ldap_settings_wants_starttls(const ldap_settings &settings);

// Reads the bind password: the first line of path, its line end dropped.
// 1 read into *password; 0 with *error set (the file's name and why, never
// its content). Every copy the routine made is wiped.
int ldap_settings_read_password(const std::string &path, std::string *password, std::string *error);
