// The leak report.
#include <cstdio>

#include "runtime/ama_state.h"

namespace {
// The list must end in -1, or the scan runs past it; a list holding just -1 skips nothing.
bool in_skip_list(const int32_t *skip_list, int32_t id) {
  if (!skip_list) return false;
  for (const int32_t *entry = skip_list; *entry != -1; ++entry)
    if (*entry == id) return true;
  return false;
}

// ID 65535 is never reported.
constexpr int32_t last_reported_id = 65534;
}  // namespace

int32_t ama_report(const char *file_name, const char *title, const int32_t *skip_list, uint32_t threshold) {
  if (!ama_state.initialised.load(std::memory_order_acquire) || !ama_tracking()) return 0;
  FILE *file = crt_fopen(file_name, "wt");
  if (!file) return 0;
  std::fprintf(file, "%s\n\n", title ? title : "");
  // Held for the whole loop, so the counts form one snapshot while tracked calls of other threads
  // wait.
  monitored_section_enter(&ama_state.lock, ama_step_report);
  // Without a count table the report is just the title, and the result is still 1.
  if (ama_state.counts) {
    for (int32_t id = 0; id <= last_reported_id; ++id) {
      if (in_skip_list(skip_list, id)) continue;
      const uint32_t live = ama_state.counts[id];
      // With threshold 2, a count of 3 is listed and 2 is not.
      if (live != 0 && live > threshold) std::fprintf(file, "Allocator ID=%d left %u unfreed instances.\n", id, live);
    }
  }
  monitored_section_leave(&ama_state.lock);
  std::fclose(file);
  return 1;
}
