#include "host/commands/host_accounts_setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/password_hash.h"
#include "host/host_config.h"

namespace {

constexpr long highest_uid = 4294967294L;  // (uid_t)-1 is no uid

bool whole_number(const std::string &text, long low, long high, long *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end || n < low || n > high) return false;
  *value = n;
  return true;
}

// Whether item may decide what the root helpers do: it is not in the file,
// or the file is trusted. False with the message that says which file,
// why, and what to do instead.
bool trusted_or_refused(const char *command, const host_config_item &item, const char *key, const char *option) {
  if (!item.present || item.untrusted.empty()) return true;
  const bool root = geteuid() == 0;
  std::fprintf(stderr,
               "halvern-host %s: refused %s '%s' from %s: %s, and the PAM settings decide what a process running "
               "as root does. Give %s on the command line, or make %s owned by %s and writable by its owner alone.\n",
               command, key, item.value.c_str(), item.file.c_str(), item.untrusted.c_str(), option, item.file.c_str(),
               root ? "root" : "root or this user");
  return false;
}

// The uid range of the pam: back end into config.
bool pam_range(const char *command, const host_options &options, accounts_config *config) {
  struct {
    const char *key;
    const char *option;
    const std::string &given;
    unsigned fallback;
    unsigned *into;
  } const rows[] = {
      {"PAM_FIRST_UID", "--pam-first-uid", options.pam_first_uid, pam_default_first_uid, &config->pam_first_uid},
      {"PAM_LAST_UID", "--pam-last-uid", options.pam_last_uid, pam_default_last_uid, &config->pam_last_uid},
  };
  for (const auto &row : rows) {
    std::string text = row.given;
    if (text.empty()) {
      const host_config_item item = host_config_read(options.base_dir, row.key, std::to_string(row.fallback));
      if (!trusted_or_refused(command, item, row.key, row.option)) return false;
      text = item.value;
    }
    long uid = 0;
    if (!whole_number(text, 1, highest_uid, &uid)) {
      std::fprintf(stderr, "halvern-host %s: %s (%s) must be a uid from 1 to %ld, not '%s' (uid 0 is never used)\n",
                   command, row.key, row.option, highest_uid, text.c_str());
      return false;
    }
    *row.into = static_cast<unsigned>(uid);
  }
  if (config->pam_first_uid > config->pam_last_uid) {
    std::fprintf(stderr, "halvern-host %s: PAM_FIRST_UID %u is above PAM_LAST_UID %u\n", command,
                 config->pam_first_uid, config->pam_last_uid);
    return false;
  }
  return true;
}

}  // namespace

bool host_accounts_config(const char *command, const host_options &options, accounts_config *out) {
  const std::string &base_dir = options.base_dir;
  accounts_config config;
  config.base_dir = base_dir;
  // The back-end name, read once, is judged when it starts root helpers.
  const host_config_item accounts = host_config_read(base_dir, "ACCOUNTS", "file");
  const bool from_file = options.accounts.empty();
  config.backend_name = from_file ? accounts.value : options.accounts;
  if (config.backend_name.rfind("pam:", 0) == 0) {
    if ((from_file && !trusted_or_refused(command, accounts, "ACCOUNTS", "--accounts")) ||
        !pam_range(command, options, &config))
      return false;
  }
  config.lookup_sql = host_config_value(base_dir, "ACCOUNTS_LOOKUP_SQL");
  config.change_sql = host_config_value(base_dir, "ACCOUNTS_CHANGE_SQL");
  config.set_sql = host_config_value(base_dir, "ACCOUNTS_SET_SQL");

  const std::string scheme_text = host_config_value(base_dir, "PASSWORD_SCHEME", "yescrypt");
  new_hash_scheme scheme;
  if (!password_scheme_parse(scheme_text, &scheme)) {
    std::fprintf(stderr, "halvern-host %s: unknown PASSWORD_SCHEME '%s' (yescrypt, BLF-CRYPT, SHA512-CRYPT or ARGON2ID)\n",
                 command, scheme_text.c_str());
    return false;
  }
  password_hash_set_scheme(scheme);
  const std::string upgrade = host_config_value(base_dir, "UPGRADE_HASHES", "no");
  if (upgrade != "yes" && upgrade != "no") {
    std::fprintf(stderr, "halvern-host %s: UPGRADE_HASHES must be yes or no\n", command);
    return false;
  }
  password_hash_set_upgrade(upgrade == "yes");

  long number = 0;
  const std::string workers = host_config_value(base_dir, "HASH_WORKERS");
  if (!workers.empty()) {
    if (!whole_number(workers, 1, 1024, &number)) {
      std::fprintf(stderr, "halvern-host %s: HASH_WORKERS must be 1 to 1024\n", command);
      return false;
    }
    hash_pool_set_workers(static_cast<unsigned>(number));
  }
  const std::string timeout = host_config_value(base_dir, "ACCOUNTS_TIMEOUT_MS");
  if (!timeout.empty()) {
    if (!whole_number(timeout, 100, 600000, &number)) {
      std::fprintf(stderr, "halvern-host %s: ACCOUNTS_TIMEOUT_MS must be 100 to 600000\n", command);
      return false;
    }
    config.timeout_ms = static_cast<int>(number);
  }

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
  return backend;
}
