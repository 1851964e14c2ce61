// Opens the account back end for a host command (serve, passwd, check):
// the back-end name from --accounts, else the key ACCOUNTS of the host's
// configuration, else "file"; and from the configuration the scheme of new
// hashes (PASSWORD_SCHEME), whether weak hashes are replaced at a login
// (UPGRADE_HASHES, yes or no), the number of hashing workers (HASH_WORKERS),
// the PostgreSQL statements (ACCOUNTS_LOOKUP_SQL, ACCOUNTS_CHANGE_SQL,
// ACCOUNTS_SET_SQL) and the time limit of a request (ACCOUNTS_TIMEOUT_MS).
//
// For pam:, the uid range from --pam-first-uid and --pam-last-uid, else
// the keys PAM_FIRST_UID and PAM_LAST_UID, else 1000 to 59999. The PAM
// service and the range decide what the root helpers do: from the
// configuration they are taken only when the file is trusted
// (config_file.h); named in a file that the service user could have
// written, they are refused with a message that says which file and why.
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"
#include "host/accounts/accounts.h"
#include "host/host_options.h"

// Fills config from the options and the configuration. False with a
// message on standard error naming command when a setting is wrong or
// comes from a file that may not decide it.
bool host_accounts_config(const char *command, const host_options &options, accounts_config *config);

// Null with a message on standard error naming command when a setting is
// wrong or the back end cannot be set up. set_allowed: the back end may set
// a password without the current one (the passwd command); a PAM monitor
// is started in that mode or not, once. When config is not null it gets
// the configuration the back end was opened with.
std::unique_ptr<account_backend> host_accounts_open(const char *command, const host_options &options,
                                                    bool set_allowed = false, accounts_config *config = nullptr);
