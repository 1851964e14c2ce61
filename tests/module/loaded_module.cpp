/*
 * Turns the build's program directory into a backslashed C: path, loads the module there and binds
 * its exports into the object.
 */
#include "loaded_module.h"

#include "support/temp_dir.h"

std::string loaded_module::windows_path_of_module() {
  std::string path = "C:" + halvern_test::bin_dir() + "/HALVERNW.DLL";
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

bool loaded_module::load() {
  handle = LoadLibraryA(windows_path_of_module().c_str());
  return handle && !hvmi_bind_entry_points(handle, this);
}
