#include "host/host_entries.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/accounts/account_reason.h"
#include "host/accounts/account_request.h"
#include "host/accounts/accounts.h"
#include "host/config/config_path.h"
#include "host/event_log.h"
#include "host/host_context.h"
#include "host/host_log.h"
#include "host/service_status.h"

namespace {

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

// "refused login for 'NAME' from ADDRESS: REASON" and "refused change for
// ...": the host's line for a refused request of the session on this
// thread, with the reason the accounts left. A refusal by the client's
// doing is a refusal; a change that failed for a fault is a fault.
void log_refused(const char *what, const char *user, const account_request &request) {
  const account_reason &reason = account_reason_current();
  const std::string text = std::string("refused ") + what + " for " + event_log_quote(user) + " from " +
                           event_log_address(request.client_address) + ": " +
                           host_escape_controls(account_reason_words(reason).c_str());
  event_log_write_host(reason.kind == account_refusal::fault ? event_kind::fault : event_kind::refusal, text);
}

int32_t check_password(const char *user, void *account, const char *password, int32_t) {
  const account_request request = session_request();
  account_request_scope scope(request);
  const int result = accounts_check_in(*host.accounts, user, account, password);
  if (result == 0) log_refused("login", user, request);
  return refusal_of(result, 0);
}

void host_put_text(intptr_t, const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// A name not found ends the login: that is its refused login.
int32_t lookup_user(const char *name, char *user_name, void *account) {
  const account_request request = session_request();
  account_request_scope scope(request);
  const int result = accounts_lookup_in(*host.accounts, name, user_name, account);
  if (result == 0) log_refused("login", name, request);
  return refusal_of(result, -1);
}

void log_event(uint16_t code1, uint16_t code2, const char *text) {
  event_log_write(code1, code2, text);
  service_status_note_event(text);  // the listener says here why a port does not listen
}

// Every change not made is logged with its reason, an outage's included:
// whether a change sent to a back end that stopped answering took effect
// is unknown, and the operator needs to know which account to look at.
int32_t change_password(const char *user, void *account, const char *new_password, const char *current_password,
                        int32_t) {
  const account_request request = session_request();
  account_request_scope scope(request);
  const int result = accounts_change_in(*host.accounts, user, account, new_password, current_password);
  if (result != 1) log_refused("change", user, request);
  return refusal_of(result, 0);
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
  host.listening =
      reinterpret_cast<hvmi_listening_fn>(reinterpret_cast<void *>(GetProcAddress(module, "hvmi_listening")));
}

bool module_listening(uint32_t word) {
  if ((word & 0xFF) != hvmi_status_enabled) return false;
  return !host.listening || host.listening() == 1;
}

void host_report_accounts_outage(bool started) {
  const std::string kind = host_escape_controls(host.accounts_kind.c_str());
  if (started) {
    // Reported from the thread that saw the outage begin, whose reason
    // names the file and errno, or the database's or PAM's words.
    const std::string reason = host_escape_controls(account_reason_words(account_reason_current()).c_str());
    const std::string text = "HalvernW: the " + kind + " accounts cannot be asked (" + reason +
                             "); logins and changes are refused until they answer";
    host_log(event_priority(event_kind::outage), "%s", text.c_str());
    event_log_write_host(event_kind::outage, text);
  } else {
    const std::string text = "HalvernW: the " + kind + " accounts answer again";
    host_log(event_priority(event_kind::info), "%s", text.c_str());
    event_log_write_host(event_kind::info, text);
  }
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
