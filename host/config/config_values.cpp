/*
 * Checks configuration values by their key's type and masks passwords before a value is shown. The
 * two paths are separate: config_value_check fills in a normal form or a reason, while
 * config_value_shown passes a postgresql: back end through config_conninfo_masked, which hands
 * URIs to uri_masked and walks key=value words itself. No state is kept between calls.
 */
#include "host/config/config_values.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/accounts/hashing/password_hash.h"

namespace {

constexpr char mask[] = "********";
constexpr char postgresql_prefix[] = "postgresql:";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Ignores case and answers 1, 0, or -1 for neither; -1 counts as true, so a caller must test for a
// negative result first.
int yes_no(const std::string &value) {
  for (const char *yes : {"yes", "on", "true", "1"})
    if (!strcasecmp(value.c_str(), yes)) return 1;
  for (const char *no : {"no", "off", "false", "0"})
    if (!strcasecmp(value.c_str(), no)) return 0;
  return -1;
}

// The masked form of a URI: the password of the user part and any
// password= of the query.
std::string uri_masked(const std::string &uri) {
  std::string out = uri;
  // The caller has already matched a prefix with "://" in it; without one, find's npos plus 3
  // would wrap round to 2.
  const size_t authority = out.find("://") + 3;
  // The user part ends at the last '@' before the query: a password with
  // an unescaped '/' or '@' in it is masked whole too.
  const size_t query_start = std::min(out.find('?', authority), out.size());
  const size_t at = query_start > authority ? out.rfind('@', query_start - 1) : std::string::npos;
  if (at != std::string::npos && at >= authority) {
    // The first colon ends the user name, so bob:a:b@db becomes bob:********@db; with no colon,
    // npos is not below at and nothing is replaced.
    const size_t colon = out.find(':', authority);
    if (colon < at) out.replace(colon + 1, at - colon - 1, mask);
  }
  size_t query = out.find('?', authority);
  while (query != std::string::npos) {
    const size_t name = query + 1;
    const size_t end = std::min(out.find('&', name), out.size());
    const size_t equals = out.find('=', name);
    if (equals < end && !strncasecmp(out.c_str() + name, "password=", 9) && equals == name + 8)
      out.replace(equals + 1, end - equals - 1, mask);
    // Searches from name rather than end, because the mask may have changed the length of the
    // text.
    query = out.find('&', name);
  }
  return out;
}

}  // namespace

bool config_whole_number(const std::string &text, long low, long high, long *number) {
  // strtol alone would take leading blanks or a sign, so the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end || errno == ERANGE || n < low || n > high) return false;
  *number = n;
  return true;
}

std::string config_conninfo_masked(const std::string &conninfo) {
  if (conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0) return uri_masked(conninfo);
  // key = value words, a value in single quotes with backslash escapes.
  std::string out;
  size_t i = 0;
  const size_t n = conninfo.size();
  while (i < n) {
    // word marks the blanks before the key, so that the original spacing is copied: " password =
    // 'a b'" comes out as " password = ********".
    const size_t word = i;
    while (i < n && is_blank(conninfo[i])) ++i;
    const size_t key = i;
    while (i < n && conninfo[i] != '=' && !is_blank(conninfo[i])) ++i;
    const std::string name = conninfo.substr(key, i - key);
    while (i < n && is_blank(conninfo[i])) ++i;
    if (i == n && name.empty()) {
      out += conninfo.substr(word);
      break;
    }
    if (i == n || conninfo[i] != '=') {  // not a word libpq could read
      // An unquoted password with a blank in it ends here: "password=my secret" gives
      // "password=******** ********", the second mask standing for the word without '='.
      out += conninfo.substr(word, key - word) + mask;
      break;
    }
    ++i;
    while (i < n && is_blank(conninfo[i])) ++i;
    const size_t value = i;
    bool closed = true;
    if (i < n && conninfo[i] == '\'') {
      closed = false;
      for (++i; i < n; ++i) {
        // Skipping the escaped character keeps \' from ending the value early.
        if (conninfo[i] == '\\' && i + 1 < n) {
          ++i;
        } else if (conninfo[i] == '\'') {
          closed = true;
          ++i;
          break;
        }
      }
    } else {
      while (i < n && !is_blank(conninfo[i])) {
        if (conninfo[i] == '\\' && i + 1 < n) ++i;
        ++i;
      }
    }
    out += conninfo.substr(word, value - word);
    // An unclosed quote has swallowed the rest of the string, perhaps a password too, so it is
    // masked under whatever key.
    if (!strcasecmp(name.c_str(), "password") || !closed) {
      out += mask;
      if (!closed) break;
    } else {
      out += conninfo.substr(value, i - value);
    }
  }
  return out;
}

std::string config_value_shown(const config_key &key, const std::string &value) {
  if (!(key.flags & config_secret)) return value;
  if (key.type == config_type::backend) {
    if (value.rfind(postgresql_prefix, 0) == 0)
      return postgresql_prefix + config_conninfo_masked(value.substr(sizeof postgresql_prefix - 1));
    return value;
  }
  // Empty stays empty, so a mask tells the reader that a value is set.
  return value.empty() ? value : mask;
}

bool config_value_check(const config_key &key, const std::string &value, std::string *normal, std::string *reason) {
  *normal = value;
  if (value.empty()) return true;
  long number = 0;
  switch (key.type) {
    case config_type::boolean:
      // Leaves the switch for the yes or no reason at the end; every other case returns by itself.
      if (yes_no(value) < 0) break;
      *normal = yes_no(value) ? "yes" : "no";
      return true;
    case config_type::number:
    case config_type::port:
      // The normal form drops leading zeros: "0080" becomes "80" when the range allows it.
      if (config_whole_number(value, key.low, key.high, &number)) {
        *normal = std::to_string(number);
        return true;
      }
      *reason = "wants a whole number from " + std::to_string(key.low) + " to " + std::to_string(key.high);
      return false;
    case config_type::text:
      return true;
    case config_type::file_path:
      if (value[0] == '/') return true;
      *reason = "wants an absolute path (one that starts with '/')";
      return false;
    case config_type::backend: {
      const size_t colon = value.find(':');
      const std::string kind = value.substr(0, colon);
      const bool takes_rest = kind == "passwd-file" || kind == "pam" || kind == "postgresql" || kind == "ldap";
      if (kind == "file" && colon == std::string::npos) return true;
      if (takes_rest && colon != std::string::npos && colon + 1 < value.size()) return true;
      // Only the kind is repeated: the rest may be a connection string.
      if (takes_rest) {
        *reason = "'" + kind + ":' wants " + (kind == "pam" ? "a PAM service" : kind == "postgresql" ? "a connection string" : kind == "ldap" ? "a URI" : "a path") + " after it";
      } else {
        // A connection string given without its kind lands here: in "host=db password=x" the '='
        // and the blank keep it out of the message.
        const bool plain_word = kind.size() <= 20 && kind.find_first_of(" \t=@'\"") == std::string::npos;
        *reason = std::string("names no back end") + (plain_word ? " ('" + kind + "')" : "") +
                  "; wanted file, passwd-file:PATH, pam:SERVICE, postgresql:CONNINFO or ldap:URI";
      }
      return false;
    }
    case config_type::scheme: {
      // Parsed only as a test: the scheme is dropped and *normal keeps the text as given.
      new_hash_scheme scheme;
      if (password_scheme_parse(value, &scheme)) return true;
      *reason = "is not one of yescrypt, BLF-CRYPT, SHA512-CRYPT or ARGON2ID";
      return false;
    }
  }
  *reason = "wants yes or no";
  return false;
}
