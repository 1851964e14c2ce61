// The host's own settings in its configuration file: section [HOST] of
// HALVERN.INI in the base directory, one "KEY: value" (or "KEY = value")
// per line. Keys are matched without regard to case; lines starting with
// '#' or ';' are comments; the value is the rest of the line with the
// blanks around it removed (it may hold ':', '=' and '#'). A command-line
// option for the same setting wins over the file.
#pragma once

#include <string>

// The value of key in the base directory's configuration, or fallback when
// the file, the section or the key is missing.
std::string host_config_value(const std::string &base_dir, const char *key, const std::string &fallback = "");
