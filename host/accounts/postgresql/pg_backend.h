// The "postgresql:CONNINFO" back end: accounts in a PostgreSQL table,
// through libpq. CONNINFO is a libpq connection string or URI.
//
// The default table, which `halvern-host accounts-init` creates:
//
//   CREATE TABLE halvern_accounts (
//     name    text PRIMARY KEY,
//     hash    text NOT NULL,             -- as in the account file
//     changed timestamptz NOT NULL DEFAULT now()  -- the last change
//   );
//
// Its three statements can be replaced (ACCOUNTS_LOOKUP_SQL,
// ACCOUNTS_CHANGE_SQL, ACCOUNTS_SET_SQL) to use an existing schema. They
// are prepared once per connection and run with parameters only, so user
// input never becomes SQL text:
//
//   look-up  $1 name                    -> one row, the hash as column 1
//   change   $1 name, $2 new, $3 old    -> affects one row, or none when
//            the stored hash is no longer $3 (a compare-and-set: two hosts
//            changing one account never both win)
//   set      $1 name, $2 hash           -> creates or replaces the account
//
// Connections come from a pool as large as the hashing workers and one
// more (for the reachability probe), opened when first needed. Every
// request is bounded by the time-out: a server that is gone or does not
// answer makes it fail (the session gets its 554 reply), the connection is
// dropped, and the next request connects again. The probe is the look-up
// statement for the empty name; it and every statement's outcome keep the
// back end's reachability (account_backend.h).
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"

struct pg_statements {
  std::string lookup;  // empty: the default table's
  std::string change;
  std::string set;
};

std::unique_ptr<account_backend> pg_backend_open(const std::string &conninfo, const pg_statements &statements,
                                                 int timeout_ms);

// Creates the default table unless it exists. 1 done, 0 with *error set.
int pg_backend_create_table(const std::string &conninfo, int timeout_ms, std::string *error);
