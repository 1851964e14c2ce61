/*
 * Plain arithmetic on the state of one key: the caller passes in the clock reading and must
 * serialise access to a shared key, as nothing here locks.
 */
#include "poppass/throttle_schedule.h"

namespace {
// Counts above this add no delay (the ceiling is reached long before).
constexpr int32_t refusal_count_limit = 1 << 20;
}  // namespace

int64_t throttle_delay_ms(int32_t refusals, const login_throttle_rules &rules) {
  if (refusals < rules.free_refusals) return 0;
  int64_t delay = rules.first_delay_ms;
  // With 3 free refusals, a first delay of 1000 and a ceiling of 5000, counts 3, 4, 5 and 6 give
  // 1000, 2000, 4000 and 5000.
  for (int32_t n = rules.free_refusals; n < refusals && delay < rules.ceiling_ms; ++n) delay *= 2;
  return delay < rules.ceiling_ms ? delay : rules.ceiling_ms;
}

int32_t throttle_refusals(const throttle_key_state &key, int64_t now_ms, const login_throttle_rules &rules) {
  return now_ms - key.latest_ms >= rules.window_ms ? 0 : key.refusals;
}

int32_t throttle_take_slot(throttle_key_state &key, int64_t now_ms, const login_throttle_rules &rules) {
  if (now_ms - key.latest_ms >= rules.window_ms) key = throttle_key_state{};
  const int64_t slot = key.next_ms > now_ms ? key.next_ms : now_ms;
  // Tested before the count and next_ms change, so a take turned away does not push the schedule
  // further out.
  if (slot - now_ms > rules.horizon_ms) return -1;
  if (key.refusals < refusal_count_limit) ++key.refusals;
  key.next_ms = slot + throttle_delay_ms(key.refusals, rules);
  key.latest_ms = now_ms;
  return static_cast<int32_t>(slot - now_ms);
}

void throttle_take_back(throttle_key_state &key) {
  if (key.refusals > 0) --key.refusals;
}
