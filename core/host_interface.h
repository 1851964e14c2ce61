// The host interface table: what the host hands the module at _hvmi_init.
// A packed record: a 16-bit field the module never reads, then 233 entry
// points, entry k right after the field at k times the entry size. The
// module copies it once and calls the host only through the copy.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32.h"

constexpr int host_entry_count = 233;

#pragma pack(push, 1)
struct host_interface_table {
  uint16_t header;
  void *entries[host_entry_count];
};
#pragma pack(pop)
static_assert(sizeof(host_interface_table) == 2 + host_entry_count * sizeof(void *),
              "the table is packed: a 32-bit build gives 934 bytes");

// Entry numbers the module uses.
enum host_entry : int {
  host_entry_get_host_info = 2,
  host_entry_check_password = 12,
  host_entry_put_text = 28,
  host_entry_lookup_user = 39,
  host_entry_log_event = 89,
  host_entry_change_password = 92,
  host_entry_get_log_path = 150,
};

// get_host_info indexes.
enum host_info_index : int32_t {
  host_info_name = 3,         // the host's own name (text)
  host_info_window = 6,       // the host's window, owner of modal dialogs
  host_info_dialog_font = 7,  // a font handle for dialog controls, or null
  host_info_base_dir = 8,     // the base directory (text, at most 127 characters)
  host_info_second_dir = 10,  // a second host directory (text)
};

// Entry signatures (cdecl on the real platform; the plain C ABI here).
typedef intptr_t (*host_get_host_info_fn)(int32_t index);
typedef int32_t (*host_check_password_fn)(const char *user, void *account, const char *password, int32_t one);
typedef void (*host_put_text_fn)(intptr_t passthrough, const char *text);
// >= 1: the account exists; user_name (256 bytes, holding a copy of name on
// entry) and account (256 bytes) are then filled by the host.
typedef int32_t (*host_lookup_user_fn)(const char *name, char *user_name, void *account);
typedef void (*host_log_event_fn)(uint16_t code1, uint16_t code2, const char *text);
typedef int32_t (*host_change_password_fn)(const char *user, void *account, const char *new_password,
                                           const char *current_password, int32_t one);
typedef void (*host_get_log_path_fn)(char *path128, int32_t log_id);

// The module's copy, published by _hvmi_init (normally once, before any
// thread starts); null before that. A copy, once published, is never
// changed or released, so a reader may keep using the pointer it loaded.
extern std::atomic<host_interface_table *> host_table;

// The typed entry k of the copy, or null when there is no copy yet.
template <typename Fn>
inline Fn host_entry_fn(host_entry k) {
  host_interface_table *table = host_table.load(std::memory_order_acquire);
  return table ? reinterpret_cast<Fn>(table->entries[k]) : nullptr;
}

// get_host_info through the copy; 0 when there is no copy.
inline intptr_t host_get_info(int32_t index) {
  auto fn = host_entry_fn<host_get_host_info_fn>(host_entry_get_host_info);
  return fn ? fn(index) : 0;
}
