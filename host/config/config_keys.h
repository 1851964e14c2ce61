// The keys of section [HOST] of the host's configuration file: one row per
// key with its type, range, default and what it is allowed to do. The
// reader, the `config` command, the reload and the manual's key table are
// all made from this one table; a key that is not in it is not the host's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/host_options.h"

enum class config_type {
  boolean,   // yes or no (also on/off, true/false, 1/0)
  number,    // a decimal number from low to high
  port,      // a TCP port, 1 to 65535
  text,      // any text
  file_path, // an absolute path
  backend,   // file, passwd-file:PATH, pam:SERVICE, postgresql:CONNINFO or ldap:URI
  scheme,    // the scheme of new password hashes
};

enum config_flag : unsigned {
  config_secret = 1u << 0,      // the value may hold a password: never shown whole
  config_reloadable = 1u << 1,  // SIGHUP applies a change; otherwise at the next start
  config_root = 1u << 2,        // decides what a root process does: only from a trusted file
};

struct config_key {
  const char *name;
  config_type type;
  long low, high;        // the range of a number
  const char *fallback;  // the value when the file is silent ("" for none)
  unsigned flags;
  const char *fallback_means;  // what an empty default stands for, or null
  const char *option;                 // the command-line option that wins over the file, or null
  std::string host_options::*given;  // where the command line holds it
};

inline constexpr config_key config_keys[] = {
    {"ACCOUNTS", config_type::backend, 0, 0, "file", config_secret | config_root, nullptr, "--accounts",
     &host_options::accounts},
    {"PASSWORD_SCHEME", config_type::scheme, 0, 0, "yescrypt", 0, nullptr, nullptr, nullptr},
    {"UPGRADE_HASHES", config_type::boolean, 0, 0, "no", 0, nullptr, nullptr, nullptr},
    {"PASSWORD_MIN_LENGTH", config_type::number, 1, 128, "8", 0, nullptr, nullptr, nullptr},
    {"PASSWORD_MAX_LENGTH", config_type::number, 1, 128, "128", 0, nullptr, nullptr, nullptr},
    {"KEEP_SCHEME", config_type::boolean, 0, 0, "no", 0, nullptr, nullptr, nullptr},
    {"HASH_WORKERS", config_type::number, 1, 1024, "", 0, "one per processor", nullptr, nullptr},
    {"ACCOUNTS_TIMEOUT_MS", config_type::number, 100, 600000, "10000", 0, nullptr, nullptr, nullptr},
    {"ACCOUNTS_LOOKUP_SQL", config_type::text, 0, 0, "", 0, "the back end's own statement", nullptr, nullptr},
    {"ACCOUNTS_CHANGE_SQL", config_type::text, 0, 0, "", 0, "the back end's own statement", nullptr, nullptr},
    {"ACCOUNTS_SET_SQL", config_type::text, 0, 0, "", 0, "the back end's own statement", nullptr, nullptr},
    {"LDAP_USER_DN", config_type::text, 0, 0, "", 0, "entries found by LDAP_SEARCH_BASE", nullptr, nullptr},
    {"LDAP_SEARCH_BASE", config_type::text, 0, 0, "", 0, "entries found by LDAP_USER_DN", nullptr, nullptr},
    {"LDAP_SEARCH_FILTER", config_type::text, 0, 0, "", 0, "(uid=%u)", nullptr, nullptr},
    {"LDAP_BIND_DN", config_type::text, 0, 0, "", 0, "anonymous searches, no passwd", nullptr, nullptr},
    {"LDAP_BIND_PASSWORD_FILE", config_type::file_path, 0, 0, "", config_root, "none", nullptr, nullptr},
    {"LDAP_STARTTLS", config_type::boolean, 0, 0, "yes", 0, nullptr, nullptr, nullptr},
    {"LDAP_TLS_CA_FILE", config_type::file_path, 0, 0, "", 0, "the system's certificates", nullptr, nullptr},
    {"PAM_FIRST_UID", config_type::number, 1, 4294967294L, "1000", config_root, nullptr, "--pam-first-uid",
     &host_options::pam_first_uid},
    {"PAM_LAST_UID", config_type::number, 1, 4294967294L, "59999", config_root, nullptr, "--pam-last-uid",
     &host_options::pam_last_uid},
    {"SYSLOG_EVENTS", config_type::boolean, 0, 0, "no", config_reloadable, nullptr, nullptr, nullptr},
    {"TLS_PORT", config_type::port, 1, 65535, "", 0, "no TLS port", "--tls-port", &host_options::tls_port},
    {"TLS_CERT", config_type::file_path, 0, 0, "", 0, "a self-signed key made in the base directory", "--tls-cert",
     &host_options::tls_cert},
    {"TLS_KEY", config_type::file_path, 0, 0, "", 0, "the key of TLS_CERT", "--tls-key", &host_options::tls_key},
    {"TLS_TICKETS", config_type::boolean, 0, 0, "yes", 0, nullptr, nullptr, nullptr},
};
inline constexpr size_t config_key_count = sizeof config_keys / sizeof config_keys[0];

// The row of a key named in the program, found when it is compiled: a name
// not in the table does not compile.
consteval size_t config_key_index(std::string_view name) {
  for (size_t i = 0; i < config_key_count; ++i)
    if (name == config_keys[i].name) return i;
  throw "not a [HOST] key";
}

// The value of key in force: the command line's when it gives one, else
// value (the configuration's).
inline const std::string &config_key_in_force(const config_key &key, const host_options &options,
                                              const std::string &value) {
  return key.given && !(options.*key.given).empty() ? options.*key.given : value;
}

// The row of a key read from a file (case ignored), or config_key_count.
size_t config_key_find(std::string_view name);
