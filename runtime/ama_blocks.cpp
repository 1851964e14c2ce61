// Allocate, release and resize, with and without tracking.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/ama_state.h"

namespace {

// RAII hold of the allocator lock for one step.
class ama_lock_hold {
 public:
  explicit ama_lock_hold(ama_step step) { monitored_section_enter(&ama_state.lock, step); }
  ~ama_lock_hold() { monitored_section_leave(&ama_state.lock); }
  ama_lock_hold(const ama_lock_hold &) = delete;
  ama_lock_hold &operator=(const ama_lock_hold &) = delete;
};

unsigned char *header_of(void *block) { return static_cast<unsigned char *>(block) - ama_header_size; }
void *block_of(void *header) { return static_cast<unsigned char *>(header) + ama_header_size; }

ama_id id_of_header(const unsigned char *header) {
  ama_id id;
  std::memcpy(&id, header, sizeof id);
  return id;
}

// Counters wrap modulo 2^32 in both directions (unsigned arithmetic).
void count(ama_id id, uint32_t delta) {
  if (ama_state.counts) ama_state.counts[id] += delta;
}

}  // namespace

void *ama_malloc(uint32_t size, ama_id id) {
  ama_ensure_initialised();
  if (!ama_tracking()) return std::malloc(size);
  ama_lock_hold hold(ama_step_allocate);
  auto *header = static_cast<unsigned char *>(std::malloc(size_t{size} + ama_header_size));
  if (!header) return nullptr;
  std::memcpy(header, &id, sizeof id);
  count(id, 1);
  return block_of(header);
}

void *ama_calloc(uint32_t size, ama_id id) {
  void *block = ama_malloc(size, id);
  if (block) std::memset(block, 0, size);
  return block;
}

void ama_free(void *block) {
  ama_ensure_initialised();
  if (!ama_tracking()) {
    std::free(block);
    return;
  }
  if (!block) return;
  ama_lock_hold hold(ama_step_free);
  unsigned char *header = header_of(block);
  count(id_of_header(header), static_cast<uint32_t>(-1));
  std::free(header);
}

void *ama_realloc(void *block, uint32_t size, ama_id id) {
  ama_ensure_initialised();
  if (!ama_tracking()) return std::realloc(block, size);
  if (!block) return ama_malloc(size, id);
  if (size == 0) {
    ama_free(block);
    return nullptr;
  }
  ama_lock_hold hold(ama_step_resize);
  // The header travels with the contents; the count does not change.
  void *header = std::realloc(header_of(block), size_t{size} + ama_header_size);
  return header ? block_of(header) : nullptr;
}

char *ama_strdup(const char *text, ama_id id) {
  ama_ensure_initialised();
  if (!text) return nullptr;
  if (!ama_tracking()) return strdup(text);
  const size_t length = std::strlen(text);
  // Tracked sizes are 32-bit: a copy that needs more is refused, never
  // allocated with a wrapped size.
  if (length >= UINT32_MAX) return nullptr;
  auto *copy = static_cast<char *>(ama_malloc(static_cast<uint32_t>(length + 1), id));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}
