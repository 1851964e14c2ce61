// The account file back ends: "file", the file "accounts" in the base
// directory, and "passwd-file:PATH", a file of the same format that another
// program may own (an IMAP server's user file, say). The format and the way
// it is rewritten are described in accounts.h; a rewrite keeps the file's
// mode and owner.
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"

// A back end on the account file at path. Nothing is opened yet. A file
// that cannot be read is an outage (-1) with its reason
// (account_reason.h); a missing one is one too with missing_is_outage (a
// passwd-file, which another program provides), else it holds no accounts.
std::unique_ptr<account_backend> file_backend_open(const std::string &path, bool missing_is_outage = false);

// The longest a writer waits for an account file's lock, in milliseconds
// (default 5000; values below 1 mean 1). Applies to the whole process.
void file_backend_set_lock_wait_ms(int ms);
int file_backend_lock_wait_ms();
