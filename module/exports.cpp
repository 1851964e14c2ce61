// The six exports through which the host drives the service, and the
// listening state beside them.
#include <cstring>

#include "module/configuration.h"
#include "module/hvmi_exports.h"
#include "core/module_instance.h"
#include "core/module_state.h"
#include "module/status_panel.h"
#include "module/service_stop.h"
#include "module/supervisor.h"
#include "netlib/settings_record.h"
#include "netlib/winsock_binding.h"
#include "poppass/session_slots.h"
#include "resources/module_resources.h"
#include "runtime/ama.h"
#include "textfile/random.h"
#include "textfile/text_routines.h"

namespace {
constexpr uint16_t host_table_alloc_id = 7601;
constexpr int short_name_size = 12;
constexpr int panel_caption_size = 80;

// Flag bits of _hvmi_state.
constexpr int32_t state_enable_bits = 0x01 | 0x80;
constexpr int32_t state_disable_bits = 0x02 | 0x40;
constexpr int32_t state_invert_bits = 0x04 | 0x100;
// Long enough for a session inside a password change that waits for the
// account file's lock; a host that stops should not hang on a stuck one.
constexpr uint32_t shutdown_wait_ms = 10000;

// Idle means that no session is running, whether or not the listener is.
uint32_t current_status_word() {
  uint32_t word = enabled_flag.load() != 0 ? hvmi_status_enabled : hvmi_status_disabled;
  if (session_slots_live() == 0) word += hvmi_status_idle;
  return word;
}
}  // namespace

extern "C" int16_t _hvmi_init(const char *module_name, const host_interface_table *table, char *result) {
  // Without memory for the copy the module runs without a host: every host
  // call then answers nothing, and the service still starts. A repeated
  // initialisation publishes a new copy; the old one stays valid for the
  // threads that may be reading it.
  auto *copy = static_cast<host_interface_table *>(ama_malloc(sizeof(host_interface_table), host_table_alloc_id));
  if (copy && table) {
    std::memcpy(copy, table, sizeof(host_interface_table));
    retire_shared_block(host_table.exchange(copy));
  } else {
    ama_free(copy);
  }
  copy_bounded(settings.module_name, module_name ? module_name : "", sizeof settings.module_name);
  lcg_seed(GetTickCount());
  read_configuration();
  if (result) LoadStringA(module_instance, string_short_name, result, short_name_size);
  return 1;
}

extern "C" int32_t _hvmi_startup(void) {
  // A start after a shutdown serves again.
  service_stopping.store(0);
  supervisors_running.fetch_add(1);
  if (crt_beginthread(supervisor_thread, supervisor_stack_size, nullptr) == static_cast<uintptr_t>(-1))
    supervisors_running.fetch_sub(1);
  return 1;
}

extern "C" uint32_t _hvmi_state(int32_t set, int32_t flags) {
  uint32_t word = current_status_word();
  if (set) {
    if (flags & state_enable_bits) enabled_flag.store(1);
    if (flags & state_disable_bits) enabled_flag.store(0);
    if (flags & state_invert_bits) enabled_flag.fetch_xor(1);
    if ((flags & (state_enable_bits | state_invert_bits)) && enabled_flag.load()) enable_requests.fetch_add(1);
  }
  return word;
}

extern "C" int32_t _hvmi_can_process(void) { return 0; }

extern "C" int32_t hvmi_listening(void) { return service_listening.load() ? 1 : 0; }

extern "C" int16_t _hvmi_shutdown(void) {
  service_stop(shutdown_wait_ms);
  return 1;
}

extern "C" HWND _hvmi_create_dialog(HWND parent) {
  char caption[panel_caption_size] = "";
  LoadStringA(module_instance, string_panel_caption, caption, sizeof caption);
  SetWindowTextA(parent, caption);
  HWND panel = CreateDialogParamA(module_instance, "HWD", parent, nullptr, 0);
  if (panel) panel_window.store(panel);
  return panel;
}
