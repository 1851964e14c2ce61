// This process's own throttle counts: one table of key schedules and one
// of known-good pairs, both of fixed size, so memory stays bounded whatever
// clients send. Keys are hashed with a key made at random when the tables
// are first used, so no client can choose names that share a neighbourhood.
// A full neighbourhood gives up the entry with the fewest refusals (the
// oldest among equals): an entry under penalty goes only when every entry
// around it is under penalty too, so sprayed names cannot free an attacked
// account. All routines are safe from any thread.
#pragma once

#include <cstdint>

#include "poppass/login_throttle_store.h"

// The routines of login_throttle_store.h over the local tables, on this
// process's monotonic clock.
int32_t throttle_tables_take_slot(const char *key, const login_throttle_rules &rules, int32_t *wait_ms,
                                  int32_t *refusals);
void throttle_tables_take_back(const char *key);
bool throttle_tables_pair_known(const char *pair, int32_t lifetime_s);
void throttle_tables_pair_note(const char *pair);

// Keeps the store's answer for key locally: its count raised to at least
// refusals, and its schedule no earlier than the store's slot (wait_ms from
// now, -1 beyond the horizon) and the delay after it. So this host's caps at
// accept see the shared count, and a host whose store fails goes on where
// the shared schedule stood.
void throttle_tables_note(const char *key, int32_t refusals, int32_t wait_ms, const login_throttle_rules &rules);
// The refusals of key counted now.
int32_t throttle_tables_refusals(const char *key, const login_throttle_rules &rules);

// The monotonic clock of the tables, in milliseconds.
int64_t throttle_now_ms();
