/*
 * Plays the mail host for code under test through callbacks placed in one static function table.
 * fuzz_host_install fills the table and publishes its address in host_table, after which the
 * module's calls land in the functions here. They answer from the fixed name, user and password
 * and from base_dir_text, and keep no record of what they are told.
 */
#include "fuzz_host.h"

#include <cstring>

#include "core/host_interface.h"
#include "fuzz_support.h"

namespace {

host_interface_table table{};
std::string base_dir_text;

// Reads the whole text, so that a missing terminator is seen by the
// address sanitizer.
void touch_text(const char *text) {
  if (text) FUZZ_CHECK(std::strlen(text) < 1u << 20);
}

// An index other than these two answers 0, which a caller sees as a null pointer.
intptr_t get_host_info(int32_t index) {
  if (index == host_info_name) return reinterpret_cast<intptr_t>(fuzz_host_name);
  if (index == host_info_base_dir) return reinterpret_cast<intptr_t>(base_dir_text.c_str());
  return 0;
}

int32_t lookup_user(const char *name, char *user_name, void *account) {
  touch_text(name);
  if (std::strcmp(name, fuzz_host_user) != 0) return 0;
  // The size includes the terminator, so user_name receives 6 bytes for "alice". The account block
  // must have room for 256 bytes; its zero fill terminates the 5 characters copied there.
  std::memcpy(user_name, fuzz_host_user, sizeof fuzz_host_user);
  std::memset(account, 0, 256);
  std::memcpy(account, fuzz_host_user, sizeof fuzz_host_user - 1);
  return 1;
}

int32_t check_password(const char *user, void *, const char *password, int32_t) {
  touch_text(user);
  touch_text(password);
  return std::strcmp(user, fuzz_host_user) == 0 && std::strcmp(password, fuzz_host_password) == 0;
}

int32_t change_password(const char *user, void *, const char *new_password, const char *current_password, int32_t) {
  touch_text(user);
  touch_text(new_password);
  touch_text(current_password);
  // A change is only ever asked for an account that logged in.
  FUZZ_CHECK(std::strcmp(user, fuzz_host_user) == 0);
  return std::strcmp(current_password, fuzz_host_password) == 0 && new_password[0] != '\0';
}

void put_text(intptr_t, const char *text) { touch_text(text); }

void log_event(uint16_t, uint16_t, const char *text) { touch_text(text); }

}  // namespace

const halvern_test::TempDir &fuzz_host_install() {
  static halvern_test::TempDir base;
  base_dir_text = fuzz_windows_path(base.path());
  table.entries[host_entry_get_host_info] = reinterpret_cast<void *>(&get_host_info);
  table.entries[host_entry_lookup_user] = reinterpret_cast<void *>(&lookup_user);
  table.entries[host_entry_check_password] = reinterpret_cast<void *>(&check_password);
  table.entries[host_entry_change_password] = reinterpret_cast<void *>(&change_password);
  table.entries[host_entry_put_text] = reinterpret_cast<void *>(&put_text);
  table.entries[host_entry_log_event] = reinterpret_cast<void *>(&log_event);
  // Stored last with release order, so a thread that loads the pointer with acquire also sees the
  // filled entries and base_dir_text.
  host_table.store(&table, std::memory_order_release);
  return base;
}
