// HALVERNW.DLL loaded through the platform loader, as the host loads it,
// with its exports bound by name.
#pragma once

#include <string>

#include "module/hvmi_exports.h"

struct loaded_module {
  HMODULE handle = nullptr;
  hvmi_init_fn init = nullptr;
  hvmi_startup_fn startup = nullptr;
  hvmi_state_fn state = nullptr;
  hvmi_can_process_fn can_process = nullptr;
  hvmi_shutdown_fn shutdown = nullptr;
  hvmi_create_dialog_fn create_dialog = nullptr;

  // Loads the module from the build's program directory.
  bool load();
  static std::string windows_path_of_module();

 private:
  template <typename Fn>
  Fn bound(const char *name) const;
};
