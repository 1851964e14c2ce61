// Opens the account back end for a host command (serve, passwd, check):
// the back-end name from --accounts, else the key ACCOUNTS of the host's
// configuration, else "file"; and from the configuration the scheme of new
// hashes (PASSWORD_SCHEME), whether weak hashes are replaced at a login
// (UPGRADE_HASHES, yes or no), the number of hashing workers (HASH_WORKERS),
// the PostgreSQL statements (ACCOUNTS_LOOKUP_SQL, ACCOUNTS_CHANGE_SQL,
// ACCOUNTS_SET_SQL) and the time limit of a request (ACCOUNTS_TIMEOUT_MS).
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"
#include "host/accounts/accounts.h"

// Fills config from the option and the configuration. False with a message
// on standard error naming command when a setting is wrong.
bool host_accounts_config(const char *command, const std::string &base_dir, const std::string &accounts_option,
                          accounts_config *config);

// Null with a message on standard error naming command when a setting is
// wrong or the back end cannot be set up. When config is not null it gets
// the configuration the back end was opened with.
std::unique_ptr<account_backend> host_accounts_open(const char *command, const std::string &base_dir,
                                                    const std::string &accounts_option,
                                                    accounts_config *config = nullptr);
