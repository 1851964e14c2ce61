// Guessing limited across connections and hosts: refused logins are
// counted per account (the alias-mapped name) and per client address, and
// once a key has had its three free refusals, its further checks are
// scheduled: the 4th PASS is checked no sooner than 2 s after the 3rd
// was, the 5th 4 s after the 4th, then 8, 16, ... up to the ceiling
// (LOGIN_DELAY_MAX). The schedule is shared by every session with the key,
// so parallel sessions get no more checks than one would. A session waits
// for the later of its account's and its address's slots; one whose slot
// lies more than throttle_horizon_ms ahead is refused without a check and
// takes no slot, so no session waits longer than a client waits for a
// line, and the schedule never runs further ahead than that horizon plus
// one delay, whoever gave up waiting.
//
// The refusal is counted when PASS arrives, before the password is checked,
// so that a burst of simultaneous PASS lines is scheduled too; a right
// password, or an outage of the accounts, takes it back.
//
// A right password is never locked out: an address that has logged in to
// an account before (a known-good pair) is not held to that account's
// schedule, only to its own address's. Trusted addresses are never
// scheduled by their address, get no known-good bypass, and their refusals
// count for the account.
//
// The counts live in a store shared by several hosts when the host
// installs one (login_throttle_store.h), else, and whenever the store
// fails, in this process's own tables (throttle_tables.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "poppass/login_throttle_store.h"

// Refused logins that cost nothing; the next PASS is the first delayed.
constexpr int32_t throttle_free_failures = 3;
// The delay after the last free refusal; each further refusal doubles it.
constexpr int32_t throttle_first_delay_ms = 2000;
// The furthest slot a PASS is given: the time a client waits for a line.
constexpr int32_t throttle_horizon_ms = 30 * 1000;
// How long a successful login keeps its address known-good for the account.
constexpr int32_t known_pair_lifetime_s = 90 * 24 * 3600;
// Room for a key text: a prefix, an address and a name of 255 escaped bytes.
constexpr size_t throttle_key_size = 832;

// What one PASS holds in the throttle between its slot and its answer.
struct login_throttle_ticket {
  char account_key[throttle_key_size];
  char address_key[32];
  uint32_t address;
  int32_t address_refusals;  // the address's count with this PASS
  bool account_held;         // a refusal counted for the account
  bool address_held;
  bool account_in_store;  // counted in the host's store, not locally
  bool address_in_store;
  bool refused_by_account;  // begin refused: the account's slot, not the address's
};

// Counts the PASS for account from address (network byte order, 0 when
// unknown) provisionally and answers in *wait_ms how long the session waits
// before it checks the password. False: a slot lies beyond the horizon and
// the PASS is refused without a check; the key that refused counts
// nothing, but when it is the account's, the address keeps its refusal (an
// address guessing at a throttled account comes under penalty too).
bool login_throttle_begin(uint32_t address, const char *account, login_throttle_ticket *ticket, uint32_t *wait_ms);
// The password was right: the refusals are taken back and the address
// becomes known-good for the account.
void login_throttle_accepted(login_throttle_ticket *ticket, const char *account);
// The accounts could not be asked: the refusals are taken back.
void login_throttle_outage(login_throttle_ticket *ticket);
// The password was wrong: the refusals stay. The refusal that uses up an
// address's free ones is reported to the host's event log.
void login_throttle_refused(const login_throttle_ticket &ticket);
// Reports a PASS that begin refused unchecked, at most once a minute per
// key that refused it, and the address's penalty as login_throttle_refused.
void login_throttle_report_unchecked(const login_throttle_ticket &ticket, const char *account);

// True when address (not trusted) has used up its free refusals within the
// window: it is held to a smaller session cap at accept.
bool login_throttle_address_penalized(uint32_t address);
