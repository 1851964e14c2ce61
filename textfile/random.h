// The process-wide pseudo-random generator: a 32-bit linear congruential
// state (1 until the first seeding) guarded by its own lock. Safe from any
// thread; no two callers see the same state.
#pragma once

#include <cstdint>

// The state becomes seed.
void lcg_seed(uint32_t seed);
// Advances the state (state * 22695477 + 1, modulo 2^32) and answers its
// bits 16 to 30: 0 to 32767.
int32_t lcg_next(void);
// floor(lcg_next() * n / 32768), computed in 32 bits: 0 to n - 1 for n
// from 1 to 131076 (a larger n overflows the product).
uint32_t lcg_range(uint32_t n);
