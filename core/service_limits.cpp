#include "core/service_limits.h"

namespace {
const service_limits default_limits{};
std::atomic<const service_limits *> limits_now{&default_limits};
}  // namespace

const service_limits &current_limits() { return *limits_now.load(std::memory_order_acquire); }

void publish_limits(const service_limits *limits) { limits_now.store(limits, std::memory_order_release); }

bool address_is_trusted(const service_limits &limits, uint32_t address) {
  for (int32_t i = 0; i < limits.trusted_count && i < trusted_address_slots; ++i)
    if ((address & limits.trusted[i].mask) == limits.trusted[i].network) return true;
  return false;
}
