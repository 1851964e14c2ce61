#include "loaded_module.h"

#include "support/temp_dir.h"

std::string loaded_module::windows_path_of_module() {
  std::string path = "C:" + halvern_test::bin_dir() + "/HALVERNW.DLL";
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

template <typename Fn>
Fn loaded_module::bound(const char *name) const {
  return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(handle, name)));
}

bool loaded_module::load() {
  handle = LoadLibraryA(windows_path_of_module().c_str());
  if (!handle) return false;
  init = bound<hvmi_init_fn>("_hvmi_init");
  startup = bound<hvmi_startup_fn>("_hvmi_startup");
  state = bound<hvmi_state_fn>("_hvmi_state");
  can_process = bound<hvmi_can_process_fn>("_hvmi_can_process");
  shutdown = bound<hvmi_shutdown_fn>("_hvmi_shutdown");
  create_dialog = bound<hvmi_create_dialog_fn>("_hvmi_create_dialog");
  return init && startup && state && can_process && shutdown && create_dialog;
}
