/*
 * Keeps one generator state for the process; seeding and stepping take the same lock, so no step
 * is lost or repeated.
 */
#include "textfile/random.h"

#include <mutex>

namespace {
// Constant-initialised, so it exists before the first seeding.
std::mutex generator_lock;
uint32_t generator_state = 1;
}  // namespace

void lcg_seed(uint32_t seed) {
  std::lock_guard<std::mutex> guard(generator_lock);
  generator_state = seed;
}

int32_t lcg_next(void) {
  std::lock_guard<std::mutex> guard(generator_lock);
  generator_state = generator_state * 22695477u + 1u;
  return static_cast<int32_t>((generator_state >> 16) & 0x7FFF);
}

// With n 10, a draw of 16384 gives 163840 >> 15 = 5.
uint32_t lcg_range(uint32_t n) { return (static_cast<uint32_t>(lcg_next()) * n) >> 15; }
