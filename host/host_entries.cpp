#include "host/host_entries.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/accounts/account_request.h"
#include "host/accounts/accounts.h"
#include "host/config/config_path.h"
#include "host/event_log.h"
#include "host/host_context.h"
#include "host/host_log.h"

namespace {

// The codes of the host's own events.
constexpr uint16_t host_event_code_1 = 6000;
constexpr uint16_t host_event_code_2 = 20;

intptr_t get_host_info(int32_t index) {
  switch (index) {
    case host_info_name:
      return reinterpret_cast<intptr_t>(host.host_name.c_str());
    case host_info_window:
      return reinterpret_cast<intptr_t>(host.frame_window);
    case host_info_dialog_font:
      return reinterpret_cast<intptr_t>(host.dialog_font);
    case host_info_base_dir:
      return reinterpret_cast<intptr_t>(host.base_dir_windows.c_str());
    case host_info_second_dir:
      return reinterpret_cast<intptr_t>(host.second_dir_windows.c_str());
    default:
      return 0;
  }
}

// The request of the session on the calling thread: its client's address,
// and the configured time an account request may take from now.
account_request session_request() {
  account_request request;
  if (host.session_client_address) request.client_address = host.session_client_address();
  request.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(host.accounts_timeout_ms);
  return request;
}

// An outage reaches the module as a refusal, the same reply to the client,
// after the session has been told that it was an outage.
int32_t refusal_of(int result, int32_t refusal) {
  if (result >= 0) return result;
  if (host.session_report_outage) host.session_report_outage();
  return refusal;
}

int32_t check_password(const char *user, void *account, const char *password, int32_t) {
  account_request_scope scope(session_request());
  return refusal_of(accounts_check_in(*host.accounts, user, account, password), 0);
}

void host_put_text(intptr_t, const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int32_t lookup_user(const char *name, char *user_name, void *account) {
  account_request_scope scope(session_request());
  return refusal_of(accounts_lookup_in(*host.accounts, name, user_name, account), -1);
}

void log_event(uint16_t code1, uint16_t code2, const char *text) { event_log_write(code1, code2, text); }

int32_t change_password(const char *user, void *account, const char *new_password, const char *current_password,
                        int32_t) {
  account_request_scope scope(session_request());
  return refusal_of(accounts_change_in(*host.accounts, user, account, new_password, current_password), 0);
}

// Diagnostic logs live in the base directory, one file per identifier.
void get_log_path(char *path, int32_t log_id) {
  int n = std::snprintf(path, 128, "%s\\diag%d.log", host.base_dir_windows.c_str(), static_cast<int>(log_id));
  if (n < 0 || n >= 128) path[0] = '\0';
}

template <int N>
intptr_t entry_not_provided() {
  std::fprintf(stderr, "host entry %d is not provided\n", N);
  return 0;
}

template <size_t... I>
std::array<void *, sizeof...(I)> not_provided_table(std::index_sequence<I...>) {
  return {reinterpret_cast<void *>(&entry_not_provided<static_cast<int>(I)>)...};
}

}  // namespace

void fill_host_table(host_interface_table *table) {
  std::memset(table, 0, sizeof *table);
  const auto stubs = not_provided_table(std::make_index_sequence<host_entry_count>());
  for (int k = 0; k < host_entry_count; ++k) table->entries[k] = stubs[k];
  table->entries[host_entry_get_host_info] = reinterpret_cast<void *>(&get_host_info);
  table->entries[host_entry_check_password] = reinterpret_cast<void *>(&check_password);
  table->entries[host_entry_put_text] = reinterpret_cast<void *>(&host_put_text);
  table->entries[host_entry_lookup_user] = reinterpret_cast<void *>(&lookup_user);
  table->entries[host_entry_log_event] = reinterpret_cast<void *>(&log_event);
  table->entries[host_entry_change_password] = reinterpret_cast<void *>(&change_password);
  table->entries[host_entry_get_log_path] = reinterpret_cast<void *>(&get_log_path);
}

void bind_session_exports(HMODULE module) {
  host.session_client_address = reinterpret_cast<uint32_t (*)(void)>(
      reinterpret_cast<void *>(GetProcAddress(module, "poppass_client_address")));
  host.session_report_outage =
      reinterpret_cast<void (*)(void)>(reinterpret_cast<void *>(GetProcAddress(module, "poppass_report_outage")));
}

void host_report_accounts_outage(bool started) {
  const char *kind = host.accounts_kind.c_str();
  char text[200];
  if (started) {
    std::snprintf(text, sizeof text,
                  "HalvernW: the %s accounts cannot be asked; logins and changes are refused until they answer",
                  kind);
    host_log_warn("%s", text);
  } else {
    std::snprintf(text, sizeof text, "HalvernW: the %s accounts answer again", kind);
    host_log_note("%s", text);
  }
  event_log_write(host_event_code_1, host_event_code_2, text);
}

void host_map_config_file(const std::string &base_dir, const std::string &config_file) {
  const std::string asked = base_dir + "/" + config_file_name;
  std::string file = config_file;
  char real[PATH_MAX], cwd[PATH_MAX];
  if (realpath(config_file.c_str(), real))
    file = real;
  else if (file[0] != '/' && getcwd(cwd, sizeof cwd))
    file = std::string(cwd) + "/" + file;
  if (file != asked) win32_path_redirect(asked.c_str(), file.c_str());
}
