#include "core/module_state.h"

std::atomic<uint8_t> enabled_flag{1};
std::atomic<SOCKET> listening_socket{INVALID_SOCKET};
std::atomic<char *> alias_file_path{nullptr};
std::atomic<uint8_t> service_listening{0};
std::atomic<uint32_t> enable_requests{0};
std::atomic<uint8_t> service_stopping{0};
std::atomic<int32_t> supervisors_running{0};

namespace {
// Replacements happen only when the host initialises the module again,
// which it normally never does; a handful of slots keeps them reachable.
constexpr int retired_slots = 16;
void *retired_blocks[retired_slots];
std::atomic<int> retired_count{0};
}  // namespace

void retire_shared_block(void *block) {
  if (!block) return;
  int slot = retired_count.fetch_add(1);
  if (slot < retired_slots) retired_blocks[slot] = block;
}
std::atomic<HWND> panel_window{nullptr};
std::atomic<int32_t> connections_counter{0};
std::atomic<int32_t> errors_counter{0};
