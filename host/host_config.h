// The host's own settings in its configuration file: section [HOST] of
// HALVERN.INI in the base directory, one "KEY: value" (or "KEY = value")
// per line. Keys are matched without regard to case; lines starting with
// '#' or ';' are comments; the value is the rest of the line with the
// blanks around it removed (it may hold ':', '=' and '#'). A command-line
// option for the same setting wins over the file.
//
// The base directory belongs to the user the host serves as, who can
// write the file. A setting that decides what a root process does (the
// PAM service, the uid range of the PAM helpers) may come from the file
// only when the file is trusted: a regular file, not a symbolic link, with
// one name, writable by nobody but its owner, and owned by root, or, when
// this process is not root (and so starts no root process), by this
// process's user. The file is judged by fstat on the descriptor its value
// is read from.
#pragma once

#include <string>

// The value of key in the base directory's configuration, or fallback when
// the file, the section or the key is missing.
std::string host_config_value(const std::string &base_dir, const char *key, const std::string &fallback = "");

// A value read together with what its file allows.
struct host_config_item {
  bool present = false;  // the key is in the file
  std::string value;     // its value, or the fallback when not present
  std::string file;      // the file's path
  std::string untrusted; // why the file may not decide what a root process does; "" when it may
};

// Key as host_config_value reads it, with the file judged as above.
host_config_item host_config_read(const std::string &base_dir, const char *key, const std::string &fallback = "");
