/*
 * Stands in for the host that a module calls through a table of function pointers. The callbacks
 * answer from one shared state, which a test fills with passwords and outages, and record what
 * they were asked. The callbacks that touch these records and the functions that read them back
 * take the same lock, so module threads and the test can use them at once.
 */
#include "fake_host.h"

#include <cstring>

namespace fake_host {
namespace {

intptr_t get_host_info(int32_t index) {
  switch (index) {
    case host_info_name:
      // The pointer leads into the shared string, so it holds only until host_name is changed.
      return reinterpret_cast<intptr_t>(host().host_name.c_str());
    case host_info_base_dir:
    case host_info_second_dir:
      return reinterpret_cast<intptr_t>(host().base_dir_windows.c_str());
    default:
      return 0;
  }
}

int32_t lookup_user(const char *name, char *user_name, void *account) {
  std::lock_guard<std::mutex> guard(host().lock);
  // Recorded before the name is looked up, so unknown names appear in the list too.
  host().lookups.push_back(name);
  if (!host().passwords.count(name)) return 0;
  // strncpy pads with zeros up to the count, so both buffers need room for at least 255 bytes even
  // for a short name.
  std::strncpy(user_name, name, 255);
  std::strncpy(static_cast<char *>(account), name, 255);
  return 1;
}

int32_t check_password(const char *user, void *, const char *password, int32_t) {
  std::lock_guard<std::mutex> guard(host().lock);
  // Each attempt is timed before the verdict, so wrong passwords and outages count as well.
  host().checks[user].push_back(std::chrono::steady_clock::now());
  // Both hooks run with the lock held; one that called lookups, checks_of or events would
  // deadlock.
  if (host().client_address) host().check_addresses.push_back(host().client_address());
  if (host().outage_users.count(user)) {
    // The return value 0 is the same as for a wrong password; only this report tells an outage
    // apart.
    if (host().report_outage) host().report_outage();
    return 0;
  }
  auto it = host().passwords.find(user);
  return it != host().passwords.end() && it->second == password;
}

int32_t change_password(const char *user, void *, const char *new_password, const char *current, int32_t) {
  std::lock_guard<std::mutex> guard(host().lock);
  auto it = host().passwords.find(user);
  // The current password is compared and replaced under one lock, so of two simultaneous changes
  // from the same old password to different new ones, only the first succeeds.
  if (it == host().passwords.end() || it->second != current) return 0;
  it->second = new_password;
  return 1;
}

void log_event(uint16_t code1, uint16_t code2, const char *text) {
  std::lock_guard<std::mutex> guard(host().lock);
  host().events.push_back(std::to_string(code1) + " " + std::to_string(code2) + " " + text);
}

void put_text(intptr_t, const char *) {}
void get_log_path(char *path, int32_t) { path[0] = '\0'; }

}  // namespace

state &host() {
  static state instance;
  return instance;
}

host_interface_table make_table() {
  host_interface_table table;
  // Entries not assigned below stay zero.
  std::memset(&table, 0, sizeof table);
  table.entries[host_entry_get_host_info] = reinterpret_cast<void *>(&get_host_info);
  table.entries[host_entry_check_password] = reinterpret_cast<void *>(&check_password);
  table.entries[host_entry_put_text] = reinterpret_cast<void *>(&put_text);
  table.entries[host_entry_lookup_user] = reinterpret_cast<void *>(&lookup_user);
  table.entries[host_entry_log_event] = reinterpret_cast<void *>(&log_event);
  table.entries[host_entry_change_password] = reinterpret_cast<void *>(&change_password);
  table.entries[host_entry_get_log_path] = reinterpret_cast<void *>(&get_log_path);
  return table;
}

std::vector<std::string> lookups() {
  std::lock_guard<std::mutex> guard(host().lock);
  return host().lookups;
}

std::vector<std::chrono::steady_clock::time_point> checks_of(const std::string &user) {
  std::lock_guard<std::mutex> guard(host().lock);
  // A user never checked yields an empty list; the copy is made under the lock.
  return host().checks[user];
}

std::vector<std::string> events() {
  std::lock_guard<std::mutex> guard(host().lock);
  return host().events;
}

}  // namespace fake_host
