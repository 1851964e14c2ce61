/*
 * Creates the PostgreSQL tables for the accounts and the login throttle, using the connection
 * string that follows the "postgresql:" prefix; other back ends end early with a message and
 * status 0.
 */
#include <cstdio>

#include "host/accounts/postgresql/pg_backend.h"
#include "host/accounts/postgresql/pg_throttle_store.h"
#include "host/commands/account_commands.h"
#include "host/commands/host_accounts_setup.h"
#include "host/host_options.h"

int host_accounts_init_command(int argc, char **argv) {
  host_options options;
  if (int status = host_options_parse(argc, argv, &options); status >= 0) return status;
  accounts_config config;
  if (!host_accounts_config("accounts-init", options, &config)) return 2;
  const std::string prefix = "postgresql:";
  // rfind at position 0 tests for a prefix only. LDAP comes before the general case below just to
  // get its own message.
  if (config.backend_name.rfind("ldap:", 0) == 0) {
    std::printf("halvern-host accounts-init: nothing to create for an LDAP directory: its entries and password "
                "policy are the directory's own\n");
    return 0;
  }
  if (config.backend_name.rfind(prefix, 0) != 0) {
    std::printf("halvern-host accounts-init: nothing to create for the accounts '%s'\n", config.backend_name.c_str());
    return 0;
  }
  std::string error;
  // The prefix has 11 characters, so "postgresql:dbname=mail" leaves "dbname=mail".
  const std::string conninfo = config.backend_name.substr(prefix.size());
  // The throttle's tables are tried only once the accounts table is done, so a failure of the
  // first step is the one reported.
  if (!pg_backend_create_table(conninfo, config.timeout_ms, &error) ||
      !pg_throttle_store_create_tables(conninfo, config.timeout_ms, &error)) {
    std::fprintf(stderr, "halvern-host accounts-init: %s\n", error.c_str());
    return 1;
  }
  std::printf("halvern-host accounts-init: the tables halvern_accounts, halvern_guessing and halvern_known_logins are "
              "ready\n");
  return 0;
}
