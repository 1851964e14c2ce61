#include "runtime/ama_state.h"

#include <cstdlib>
#include <mutex>

ama_state_record ama_state;

namespace {
std::once_flag init_once;

// The report file lies in the process's current directory.
constexpr const char *deadlock_file_name = "deadlock.ama.log";
constexpr DWORD environment_buffer_size = 256;

// AMAENABLE decides by its first letter; unset, empty or any other letter
// leaves the flag as it is. A value that does not fit the 256-byte buffer
// is treated as unset.
void apply_environment_choice() {
  char value[environment_buffer_size];
  DWORD length = GetEnvironmentVariableA("AMAENABLE", value, environment_buffer_size);
  if (length == 0 || length >= environment_buffer_size) return;
  if (value[0] == 'y' || value[0] == 'Y') ama_state.tracking.store(true, std::memory_order_relaxed);
  if (value[0] == 'n' || value[0] == 'N') ama_state.tracking.store(false, std::memory_order_relaxed);
}

void initialise() {
  monitored_section_init(&ama_state.lock, 0, deadlock_file_name, 0);
  monitored_section_enter(&ama_state.lock, ama_step_initialise);
  apply_environment_choice();
  // Without the table tracking stays on, uncounted.
  if (ama_tracking()) ama_state.counts = static_cast<uint32_t *>(std::calloc(ama_id_count, sizeof(uint32_t)));
  ama_state.initialised.store(true, std::memory_order_release);
  monitored_section_leave(&ama_state.lock);
}
}  // namespace

void ama_ensure_initialised(void) {
  if (ama_state.initialised.load(std::memory_order_acquire)) return;
  std::call_once(init_once, initialise);
}

int32_t ama_set_tracking(int32_t on) {
  if (ama_state.initialised.load(std::memory_order_acquire)) return 0;
  ama_state.tracking.store(on != 0, std::memory_order_relaxed);
  return 1;
}
