// The allocator's process-wide state and the tracked block layout. Internal
// to the runtime.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/ama.h"

// ThreadRefs the allocator passes to its lock, naming the step that holds it.
enum ama_step : int32_t {
  ama_step_initialise = 256,
  ama_step_allocate = 257,
  ama_step_free = 258,
  ama_step_resize = 259,
  ama_step_report = 260,
};

constexpr size_t ama_id_count = 65536;

// A tracked block starts with a header holding its ID (16 bits, machine
// byte order, at the header's start). The header is widened from two bytes
// to the heap's own alignment (16 bytes on x86_64) so that a tracked block
// is aligned as well as an untracked one; the ID is still found from the
// block's address alone, one header size in front of it.
constexpr size_t ama_header_size = alignof(std::max_align_t);
static_assert(ama_header_size >= sizeof(ama_id), "the header holds the ID");

struct ama_state_record {
  std::atomic<bool> initialised{false};  // set once, never cleared
  std::atomic<bool> tracking{false};     // fixed once initialised
  uint32_t *counts = nullptr;            // 65536 live counts; only with tracking, may be missing
  monitored_section lock;                // guards counts and the tracked heap calls
};

extern ama_state_record ama_state;

// Runs the one-time initialisation unless it has happened; safe when the
// first calls of two threads meet.
void ama_ensure_initialised(void);

// Whether tracking is on; valid after ama_ensure_initialised.
inline bool ama_tracking(void) { return ama_state.tracking.load(std::memory_order_relaxed); }
