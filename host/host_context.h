// What the running host knows about itself: its directories and name, the
// frame window it gives the module, and the module's exports.
#pragma once

#include <cstdint>
#include <string>

#include "host/accounts/account_backend.h"
#include "module/hvmi_exports.h"

struct host_context : hvmi_entry_points {
  std::string base_dir;          // Linux path, absolute
  std::string base_dir_windows;  // the same as the module sees it: "C:\..."
  std::string second_dir_windows;
  std::string host_name;
  HWND frame_window = nullptr;
  HFONT dialog_font = nullptr;
  HWND panel = nullptr;
  account_backend *accounts = nullptr;  // where lookup_user and the other entries look
  std::string accounts_kind;            // the back end's kind ("file", "postgresql", ...), no settings
  int accounts_timeout_ms = 10000;      // how long one account request of a session may take
  // The module's optional session exports (null when it has none): the
  // client address (network byte order, 0 unknown) of the session running
  // on the calling thread, and the note to that session that the account
  // answer it gets now is an outage, not a refusal.
  uint32_t (*session_client_address)(void) = nullptr;
  void (*session_report_outage)(void) = nullptr;
  // The module's "hvmi_listening", null when it has none.
  hvmi_listening_fn listening = nullptr;
};

// The one host of this process; filled by the serve command before the
// module is initialised and read-only afterwards.
extern host_context host;
