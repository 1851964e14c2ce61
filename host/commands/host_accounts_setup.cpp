#include "host/commands/host_accounts_setup.h"

#include <cstdio>
#include <cstdlib>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/password_hash.h"
#include "host/host_config.h"

namespace {

bool whole_number(const std::string &text, long low, long high, long *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end || n < low || n > high) return false;
  *value = n;
  return true;
}

}  // namespace

bool host_accounts_config(const char *command, const std::string &base_dir, const std::string &accounts_option,
                          accounts_config *out) {
  accounts_config config;
  config.base_dir = base_dir;
  config.backend_name = accounts_option.empty() ? host_config_value(base_dir, "ACCOUNTS", "file") : accounts_option;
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

std::unique_ptr<account_backend> host_accounts_open(const char *command, const std::string &base_dir,
                                                    const std::string &accounts_option,
                                                    accounts_config *config_out) {
  accounts_config config;
  if (!host_accounts_config(command, base_dir, accounts_option, &config)) return nullptr;
  std::string error;
  std::unique_ptr<account_backend> backend = accounts_open(config, &error);
  if (!backend) std::fprintf(stderr, "halvern-host %s: %s\n", command, error.c_str());
  if (backend && config_out) *config_out = config;
  return backend;
}
