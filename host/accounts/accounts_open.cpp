#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "host/accounts/account_file.h"
#include "host/accounts/accounts.h"
#include "host/accounts/file/file_backend.h"
#include "host/accounts/ldap/ldap_backend.h"
#include "host/accounts/pam/pam_backend.h"
#include "host/accounts/postgresql/pg_backend.h"
#include "host/accounts/postgresql/pg_wire.h"
#include "host/accounts/secret_wipe.h"

namespace {

// The path from the current directory, so that the back end finds the same
// file whatever the process does with its current directory later.
std::string absolute(const std::string &path) {
  char cwd[PATH_MAX];
  if (path.empty() || path[0] == '/' || !getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// The back-end name's kind ("passwd-file") and its argument (the path).
std::string_view kind_of(std::string_view backend_name) { return backend_name.substr(0, backend_name.find(':')); }
std::string argument_of(std::string_view backend_name) {
  const size_t colon = backend_name.find(':');
  return std::string(colon == std::string_view::npos ? std::string_view() : backend_name.substr(colon + 1));
}

}  // namespace

std::string accounts_file_path_named(const accounts_config &config) {
  const std::string_view name = config.backend_name;
  if ((name.empty() || name == "file") && !config.base_dir.empty())
    return absolute(account_file_path(config.base_dir.c_str()));
  if (kind_of(name) == "passwd-file" && !argument_of(name).empty()) return absolute(argument_of(name));
  return {};
}

std::string accounts_file_path_of(const accounts_config &config) {
  std::string path = accounts_file_path_named(config);
  // The base directory's own file is never reached through a link; a
  // passwd-file the administrator names may be one (a distribution's path
  // pointing at the real file elsewhere).
  if (kind_of(config.backend_name) != "passwd-file") return path;
  char real[PATH_MAX];
  if (!path.empty() && ::realpath(path.c_str(), real)) path = real;
  return path;
}

std::unique_ptr<account_backend> accounts_open(const accounts_config &config, std::string *error) {
  const std::string_view backend_name = config.backend_name;
  const std::string_view kind = kind_of(backend_name);
  const std::string argument = argument_of(backend_name);
  if (backend_name.empty() || backend_name == "file") {
    if (config.base_dir.empty()) {
      *error = "the file back end needs a base directory";
      return nullptr;
    }
    return file_backend_open(accounts_file_path_of(config));
  }
  if (kind == "passwd-file" && !argument.empty()) return file_backend_open(accounts_file_path_of(config), true);
  if (kind == "pam" && !argument.empty()) {
    pam_monitor_settings pam;
    pam.service = argument;
    pam.first_uid = config.pam_first_uid;
    pam.last_uid = config.pam_last_uid;
    pam.mode = config.pam_set_allowed ? pam_mode_passwd : pam_mode_sessions;
    return pam_backend_open(pam, config.timeout_ms, error);
  }
  if (kind == "postgresql" && !argument.empty())
    return pg_backend_open(argument, {config.lookup_sql, config.change_sql, config.set_sql}, config.timeout_ms);
  if (kind == "ldap" && !argument.empty()) {
    ldap_settings ldap = config.ldap;
    ldap.uri = argument;
    return ldap_backend_open(ldap, config.timeout_ms, error);
  }
  // Only a kind that is a plain word is repeated: the rest, or a text
  // without its colon, may be a connection string that holds a password.
  const bool plain_word = !kind.empty() && kind.size() <= 32 &&
                          kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos;
  *error = std::string("unknown account back end") + (plain_word ? " '" + std::string(kind) + "'" : "") +
           " (file, passwd-file:PATH, pam:SERVICE, postgresql:CONNINFO or ldap:URI)";
  return nullptr;
}

std::vector<std::string> accounts_backend_secrets(const accounts_config &config) {
  const std::string_view name = config.backend_name;
  if (name.substr(0, 5) == "ldap:") {
    // The searching identity's password, read again from the file the
    // back end read it from (its copies were wiped, but not every copy the
    // C library's reading made).
    std::string password, error;
    if (config.ldap.bind_dn.empty() ||
        !ldap_settings_read_password(config.ldap.bind_password_file, &password, &error))
      return {};
    std::vector<std::string> secrets{password};
    secret_wipe(password);
    return secrets;
  }
  constexpr std::string_view prefix = "postgresql:";
  if (name.substr(0, prefix.size()) != prefix) return {};
  std::string conninfo(name.substr(prefix.size()));
  std::vector<std::string> secrets = pg_wire::conninfo_secrets(conninfo);
  secret_wipe(conninfo);
  return secrets;
}
