/*
 * Checks the administrator's settings before use and reads the service password from its file. The
 * checks run in order and stop at the first one that fails, so *error names one problem at a time;
 * the functions keep no state between calls.
 */
#include "host/accounts/ldap/ldap_settings.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/fd_io.h"

namespace {

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// A template or filter that names the user exactly where %u stands.
bool holds_name(const std::string &text) { return text.find("%u") != std::string::npos; }

}  // namespace

int ldap_settings_check(const ldap_settings &settings, std::string *error) {
  const std::string &uri = settings.uri;
  if (!starts_with(uri, "ldapi://") && !starts_with(uri, "ldaps://") && !starts_with(uri, "ldap://")) {
    *error = "the ldap: back end wants an ldapi://, ldaps:// or ldap:// URI";
    return 0;
  }
  if (uri.find_first_of(" \t") != std::string::npos) {
    *error = "the ldap: back end wants one URI";
    return 0;
  }
  const bool by_template = !settings.user_dn.empty();
  const bool by_search = !settings.search_base.empty();
  // Equal means both are set or both are empty: either two ways to find an entry or none.
  if (by_template == by_search) {
    *error = "the ldap: back end wants exactly one of LDAP_USER_DN and LDAP_SEARCH_BASE";
    return 0;
  }
  if (by_template && !holds_name(settings.user_dn)) {
    *error = "LDAP_USER_DN wants %u where the user name goes";
    return 0;
  }
  // An empty filter passes, because the default one, which holds %u, stands for it.
  if (by_search && !settings.search_filter.empty() && !holds_name(settings.search_filter)) {
    *error = "LDAP_SEARCH_FILTER wants %u where the user name goes";
    return 0;
  }
  if (!settings.bind_dn.empty() && settings.bind_password_file.empty()) {
    *error = "LDAP_BIND_DN wants LDAP_BIND_PASSWORD_FILE";
    return 0;
  }
  return 1;
}

bool ldap_settings_wants_starttls(const ldap_settings &settings) {
  return settings.starttls && starts_with(settings.uri, "ldap://");
}

int ldap_settings_read_password(const std::string &path, std::string *password, std::string *error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot open LDAP_BIND_PASSWORD_FILE " + path + ": " + strerror(errno);
    return 0;
  }
  char buffer[1024];
  size_t got = 0;
  const int failed = fd_read_full(fd, buffer, sizeof buffer, &got);
  close(fd);
  // A full buffer may be a cut-off file, so it is refused: 1023 bytes in all are accepted, 1024
  // are not, even if the first line is short.
  if (failed || got == sizeof buffer) {
    explicit_bzero(buffer, sizeof buffer);
    *error = "cannot read LDAP_BIND_PASSWORD_FILE " + path + ": " +
             (failed ? strerror(failed) : "longer than a password line");
    return 0;
  }
  // Stops at either line-end character, so "secret\r\n" gives a length of 6; spaces are kept as
  // part of the password.
  size_t length = 0;
  while (length < got && buffer[length] != '\n' && buffer[length] != '\r') ++length;
  password->assign(buffer, length);
  explicit_bzero(buffer, sizeof buffer);
  if (password->empty()) {
    *error = "LDAP_BIND_PASSWORD_FILE " + path + " holds no password";
    return 0;
  }
  return 1;
}
