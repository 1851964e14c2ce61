#include "host/commands/host_accounts_setup.h"

#include <unistd.h>

#include <cstdio>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/password_hash.h"
#include "host/accounts/password_policy.h"
#include "host/accounts/secret_wipe.h"
#include "host/config/config_current.h"
#include "host/config/config_values.h"

namespace {

constexpr size_t key_accounts = config_key_index("ACCOUNTS");

// Whether key may decide what the root helpers do: it is not in the file,
// or the file is trusted. False with the message that says which file,
// why, and what to do instead.
bool trusted_or_refused(const char *command, const host_config &config, size_t key, const char *option) {
  const std::string why = config_untrusted_for(config, key);
  if (why.empty()) return true;
  const bool root = geteuid() == 0;
  const config_key &row = config_keys[key];
  const std::string shown = config_value_shown(row, config_get(config, key).value);
  std::fprintf(stderr,
               "halvern-host %s: refused %s '%s' from %s: %s, and the PAM settings decide what a process running "
               "as root does. Give %s on the command line, or make %s owned by %s and writable by its owner alone.\n",
               command, row.name, shown.c_str(), config.file.c_str(), why.c_str(), option, config.file.c_str(),
               root ? "root" : "root or this user");
  return false;
}

// The uid range of the pam: back end into out.
bool pam_range(const char *command, const host_options &options, const host_config &file, accounts_config *out) {
  struct {
    size_t key;
    const char *option;
    const std::string &given;
    unsigned *into;
  } const rows[] = {
      {config_key_index("PAM_FIRST_UID"), "--pam-first-uid", options.pam_first_uid, &out->pam_first_uid},
      {config_key_index("PAM_LAST_UID"), "--pam-last-uid", options.pam_last_uid, &out->pam_last_uid},
  };
  for (const auto &row : rows) {
    const config_key &key = config_keys[row.key];
    std::string text = row.given;
    if (text.empty()) {
      if (!trusted_or_refused(command, file, row.key, row.option)) return false;
      text = config_get(file, row.key).value;
    }
    long uid = 0;
    if (!config_whole_number(text, key.low, key.high, &uid)) {
      std::fprintf(stderr, "halvern-host %s: %s (%s) must be a uid from %ld to %ld, not '%s' (uid 0 is never used)\n",
                   command, key.name, row.option, key.low, key.high, text.c_str());
      return false;
    }
    *row.into = static_cast<unsigned>(uid);
  }
  if (out->pam_first_uid > out->pam_last_uid) {
    std::fprintf(stderr, "halvern-host %s: PAM_FIRST_UID %u is above PAM_LAST_UID %u\n", command, out->pam_first_uid,
                 out->pam_last_uid);
    return false;
  }
  return true;
}

// Whether the file may name the ldap: back end's password file: root reads
// it when the back end opens, and sends its first line to the directory
// the same file names, so a file that others may write must not choose
// it (it could be /etc/shadow). False with the message when refused.
bool ldap_password_file_trusted(const char *command, const host_config &file) {
  const size_t key = config_key_index("LDAP_BIND_PASSWORD_FILE");
  const std::string why = geteuid() == 0 ? config_untrusted_for(file, key) : std::string();
  if (why.empty()) return true;
  std::fprintf(stderr,
               "halvern-host %s: refused LDAP_BIND_PASSWORD_FILE from %s: %s, and the host reads that file as root. "
               "Make %s owned by root and writable by its owner alone.\n",
               command, file.file.c_str(), why.c_str(), file.file.c_str());
  return false;
}

// The value in force of a key the reader has checked.
const std::string &value_of(const host_config &file, size_t key) { return config_get(file, key).value; }

// The lengths of the password policy, put in force; false with a message
// when the shortest allowed is longer than the longest.
bool password_policy_read(const char *command, const host_config &file) {
  password_policy policy;
  long number = 0;
  if (config_whole_number(value_of(file, config_key_index("PASSWORD_MIN_LENGTH")), 1, 128, &number))
    policy.min_length = static_cast<int>(number);
  if (config_whole_number(value_of(file, config_key_index("PASSWORD_MAX_LENGTH")), 1, 128, &number))
    policy.max_length = static_cast<int>(number);
  if (policy.min_length > policy.max_length) {
    std::fprintf(stderr, "halvern-host %s: PASSWORD_MIN_LENGTH %d is above PASSWORD_MAX_LENGTH %d\n", command,
                 policy.min_length, policy.max_length);
    return false;
  }
  password_policy_set(policy);
  return true;
}

}  // namespace

bool host_accounts_config(const char *command, const host_options &options, accounts_config *out) {
  const host_config *file = config_current_load(options);
  if (!file) return false;
  accounts_config config;
  config.base_dir = options.base_dir;
  // The back-end name, read once, is judged when it starts root helpers.
  const bool from_file = options.accounts.empty();
  config.backend_name = from_file ? config_get(*file, key_accounts).value : options.accounts;
  // --accounts is judged as the file's value is: the reason alone, never
  // the text, which may hold a password.
  if (std::string normal, reason; !from_file && !config_value_check(config_keys[key_accounts], options.accounts,
                                                                     &normal, &reason)) {
    std::fprintf(stderr, "halvern-host %s: --accounts %s\n", command, reason.c_str());
    return false;
  }
  if (config.backend_name.rfind("pam:", 0) == 0) {
    if ((from_file && !trusted_or_refused(command, *file, key_accounts, "--accounts")) ||
        !pam_range(command, options, *file, &config))
      return false;
  }
  config.lookup_sql = value_of(*file, config_key_index("ACCOUNTS_LOOKUP_SQL"));
  config.change_sql = value_of(*file, config_key_index("ACCOUNTS_CHANGE_SQL"));
  config.set_sql = value_of(*file, config_key_index("ACCOUNTS_SET_SQL"));
  config.ldap.user_dn = value_of(*file, config_key_index("LDAP_USER_DN"));
  config.ldap.search_base = value_of(*file, config_key_index("LDAP_SEARCH_BASE"));
  config.ldap.search_filter = value_of(*file, config_key_index("LDAP_SEARCH_FILTER"));
  config.ldap.bind_dn = value_of(*file, config_key_index("LDAP_BIND_DN"));
  config.ldap.bind_password_file = value_of(*file, config_key_index("LDAP_BIND_PASSWORD_FILE"));
  config.ldap.starttls = value_of(*file, config_key_index("LDAP_STARTTLS")) != "no";
  config.ldap.tls_ca_file = value_of(*file, config_key_index("LDAP_TLS_CA_FILE"));
  if (config.backend_name.rfind("ldap:", 0) == 0 && !ldap_password_file_trusted(command, *file)) return false;

  // The reader has checked every value: what it holds parses.
  new_hash_scheme scheme;
  password_scheme_parse(value_of(*file, config_key_index("PASSWORD_SCHEME")), &scheme);
  password_hash_set_scheme(scheme);
  password_hash_set_upgrade(value_of(*file, config_key_index("UPGRADE_HASHES")) == "yes");
  password_hash_set_keep(value_of(*file, config_key_index("KEEP_SCHEME")) == "yes");
  long number = 0;
  if (!password_policy_read(command, *file)) return false;
  if (config_whole_number(value_of(*file, config_key_index("HASH_WORKERS")), 1, 1024, &number))
    hash_pool_set_workers(static_cast<unsigned>(number));
  if (config_whole_number(value_of(*file, config_key_index("ACCOUNTS_TIMEOUT_MS")), 1, 600000, &number))
    config.timeout_ms = static_cast<int>(number);

  *out = config;
  return true;
}

std::unique_ptr<account_backend> host_accounts_open(const char *command, const host_options &options,
                                                    bool set_allowed, accounts_config *config_out) {
  accounts_config config;
  if (!host_accounts_config(command, options, &config)) return nullptr;
  config.pam_set_allowed = set_allowed;
  std::string error;
  std::unique_ptr<account_backend> backend = accounts_open(config, &error);
  if (!backend) std::fprintf(stderr, "halvern-host %s: %s\n", command, error.c_str());
  if (backend && config_out) *config_out = config;
  secret_wipe(config.backend_name);  // a connection string may hold a password
  return backend;
}
