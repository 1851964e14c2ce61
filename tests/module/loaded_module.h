// HALVERNW.DLL loaded through the platform loader, as the host loads it,
// with its exports bound by name.
#pragma once

#include <string>

#include "module/hvmi_exports.h"

struct loaded_module : hvmi_entry_points {
  HMODULE handle = nullptr;

  // Loads the module from the build's program directory.
  bool load();
  static std::string windows_path_of_module();
};
