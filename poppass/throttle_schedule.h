// The schedule of one throttle key, as this process keeps it: the rule of
// login_throttle_store.h (the store keeps the same rule on its own clock).
// A take gives every session that shares the key a slot of its own, so
// parallel sessions get no more checks than one would.
#pragma once

#include <cstdint>

#include "poppass/login_throttle_store.h"

struct throttle_key_state {
  int32_t refusals = 0;
  int64_t next_ms = 0;    // the earliest slot of the next take
  int64_t latest_ms = 0;  // the latest counted refusal
};

// The delay that follows the refusal that brought the count to refusals:
// 0 below the free refusals, then the first delay doubling up to the
// ceiling.
int64_t throttle_delay_ms(int32_t refusals, const login_throttle_rules &rules);

// Counts a refusal of key at now_ms and answers the milliseconds until its
// slot, or -1 when the slot lies beyond the horizon (key is then unchanged).
int32_t throttle_take_slot(throttle_key_state &key, int64_t now_ms, const login_throttle_rules &rules);

// Takes one refusal back; the slot given stays used.
void throttle_take_back(throttle_key_state &key);

// The refusals of key still counted at now_ms.
int32_t throttle_refusals(const throttle_key_state &key, int64_t now_ms, const login_throttle_rules &rules);
