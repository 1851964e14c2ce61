// The login throttle's store over PostgreSQL, for hosts whose accounts are
// a postgresql: back end: every host on one database shares one schedule
// of refused logins per account and address (login_throttle_store.h), on
// the database's clock. Its own connections, from the back end's
// connection string, and a time-out of pg_throttle_timeout_ms per
// statement, so that a database that is down or slow never stalls a login
// for longer: the module then uses the host's own counts for a while.
//
// The tables, which `halvern-host accounts-init` creates:
//
//   CREATE TABLE halvern_guessing (
//     key       text PRIMARY KEY,   -- account:NAME or address:A.B.C.D
//     refusals  integer NOT NULL,   -- counted within the window
//     next_ms   bigint NOT NULL,    -- the earliest next slot (ms since 1970)
//     latest_ms bigint NOT NULL,    -- the latest counted refusal
//     slot_ms   bigint NOT NULL     -- the slot of the latest take, -1 refused
//   );
//   CREATE TABLE halvern_known_logins (
//     pair text PRIMARY KEY,        -- pair:A.B.C.D/NAME
//     seen timestamptz NOT NULL     -- its latest successful login
//   );
//
// Each operation is one statement (a take is an INSERT ... ON CONFLICT DO
// UPDATE ... RETURNING), so that simultaneous takes on several hosts are
// ordered by the row's lock and never share a slot.
#pragma once

#include <string>

#include "poppass/login_throttle_store.h"

constexpr int pg_throttle_timeout_ms = 300;

// A store for the database of conninfo, living as long as the process; it
// connects when first used.
const login_throttle_store *pg_throttle_store_open(const std::string &conninfo);

// Closes a store and its connections: for a store that no module holds and
// no thread uses any more (a serving host never closes its own).
void pg_throttle_store_close(const login_throttle_store *store);

// Creates the tables unless they exist. 1 done, 0 with *error set.
int pg_throttle_store_create_tables(const std::string &conninfo, int timeout_ms, std::string *error);
