// Where the host finds its module, and the Windows form of host paths.
#pragma once

#include <string>

// The Windows path of a Linux path ("/a/b" -> "C:\a\b"), "" when it does
// not fit.
std::string host_windows_path(const std::string &linux_path);
// The Windows path of HALVERNW.DLL: in the Windows directory, beside the
// platform library.
std::string host_module_file();
