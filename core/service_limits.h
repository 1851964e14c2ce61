// The bounds the service keeps on its clients: how many sessions run at
// once, how many of them one client address may hold, how refused logins
// slow further attempts, and which addresses (webmail front ends) are
// trusted not to need the per-address bounds. Read from the host's
// configuration file at initialisation; the defaults hold otherwise.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t default_max_sessions = 1000;
constexpr int32_t default_max_sessions_per_address = 20;
constexpr uint32_t default_penalty_ceiling_ms = 15000;
constexpr uint32_t default_penalty_window_ms = 15 * 60 * 1000;
constexpr int trusted_address_slots = 32;
// The sessions at once of an address that has used up its free refused
// logins (the login throttle schedules its further checks).
constexpr int32_t penalized_sessions_per_address = 2;

// An IPv4 network: an address matches when (address & mask) == network.
// Both in network byte order.
struct address_range {
  uint32_t network;
  uint32_t mask;
};

// How a login name is folded before the alias map and the look-up, as a
// mail server that folds names itself does: kept as sent, all of it lower
// case, or only the part after the last '@'.
enum login_name_fold : int32_t { login_name_as_sent = 0, login_name_lower = 1, login_name_lower_domain = 2 };

struct service_limits {
  int32_t max_sessions = default_max_sessions;
  int32_t max_sessions_per_address = default_max_sessions_per_address;
  // The longest delay before a PASS is answered; 0 turns the throttle off.
  uint32_t penalty_ceiling_ms = default_penalty_ceiling_ms;
  // Refused logins older than this are forgotten.
  uint32_t penalty_window_ms = default_penalty_window_ms;
  int32_t trusted_count = 0;
  address_range trusted[trusted_address_slots] = {};
  int32_t login_name_fold = login_name_as_sent;
  // The record this one replaced, kept reachable: a reader may still hold it.
  const service_limits *previous = nullptr;
};

// The limits in force: the defaults until read_configuration publishes a
// record. A published record is never changed or released, so a reader may
// keep the reference it took.
const service_limits &current_limits();
// Publishes limits (a block that lives as long as the module), linking the
// record it replaces to it.
void publish_limits(service_limits *limits);
// True when a and b hold the same limits.
bool same_limits(const service_limits &a, const service_limits &b);

// Folds name in place as limits say (ASCII letters only: a name's other
// bytes are the accounts' own).
void fold_login_name(const service_limits &limits, char *name);

// True when address (network byte order) lies in one of the trusted ranges.
bool address_is_trusted(const service_limits &limits, uint32_t address);
