// Guessing slowed across connections: refused logins are counted per client
// address and per account over a sliding window, and a PASS from an
// address, or for an account, that has collected more than a few is
// answered only after a delay that doubles with the count up to a ceiling
// (service limits). A right password is still accepted after the delay, so
// an attacker can slow a real user but never lock the account. Trusted
// addresses are never delayed; their refusals count for the account only.
//
// The counts live in two fixed tables that forget their oldest entries when
// they fill, so memory stays bounded whatever an attacker sends.
#pragma once

#include <cstdint>

// Refused logins that cost nothing; the next one is the first delayed.
constexpr int throttle_free_failures = 3;
// The first delay; each further refusal doubles it, up to the ceiling.
constexpr uint32_t throttle_first_delay_ms = 2000;

// The delay, in milliseconds, before a PASS for account (the alias-mapped
// name) from address (network byte order, 0 when unknown) is checked.
uint32_t login_throttle_delay(uint32_t address, const char *account);

// Counts a refused login. The first refusal that makes an address delayed
// is reported to the host's event log.
void login_throttle_refused(uint32_t address, const char *account);
