// What the running host knows about itself: its directories and name, the
// frame window it gives the module, and the module's exports.
#pragma once

#include <string>

#include "module/hvmi_exports.h"

struct host_context {
  std::string base_dir;          // Linux path, absolute
  std::string base_dir_windows;  // the same as the module sees it: "C:\..."
  std::string second_dir_windows;
  std::string host_name;
  HWND frame_window = nullptr;
  HFONT dialog_font = nullptr;
  HWND panel = nullptr;
  hvmi_init_fn init = nullptr;
  hvmi_startup_fn startup = nullptr;
  hvmi_state_fn state = nullptr;
  hvmi_shutdown_fn shutdown = nullptr;
  hvmi_create_dialog_fn create_dialog = nullptr;
};

// The one host of this process; filled by the serve command before the
// module is initialised and read-only afterwards.
extern host_context host;
