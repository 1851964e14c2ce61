// The loader's table of loaded modules, shared by the loader, export and
// resource sources.
#pragma once

#include <mutex>
#include <string>

#include "win32.h"

namespace hwin32 {

// Held while the table changes and while entry routines run, as the
// Windows loader lock is; recursive, so an entry routine may load too.
std::recursive_mutex &loader_lock();

// The descriptor that a module handle publishes (null module: the main
// program). Null, with the last error ERROR_MOD_NOT_FOUND, for a handle
// that names no loaded module or a main program without a descriptor.
// The descriptor stays valid while the module is loaded.
const win32_module_descriptor *descriptor_of(HMODULE module);

// Finds the file for a plain library name ("WSOCK32.DLL") the way Windows
// does: the main program's directory, the System directory, the Windows
// directory, the current directory, then PATH. true and the Linux path
// when a regular file of that name (in any case) exists.
bool search_library(const std::string &file_name, std::string &host_path);

// The Linux path of the main program.
std::string main_program_path();

}  // namespace hwin32
