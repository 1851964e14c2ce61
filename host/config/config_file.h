// Reads the host's configuration file: section [HOST] into one value per
// key of the table (config_keys.h), with every problem found on the way.
//
// The format, shared with the module's section [HALVERNW] of the same file:
// text after a UTF-8 byte-order mark, if any; lines end at LF (a CR before it is dropped); a '#' anywhere starts a
// comment that runs to the end of the line, as does a ';' that begins one;
// a line whose first character is '[' heads a section, "[HOST]" (case
// ignored) this one. An entry is "KEY: value" or "KEY = value" (the first
// ':' or '=' separates; keys are matched without regard to case), the
// value the rest with the blanks around it removed, and out of double
// quotes that enclose it whole. An empty value means the default. A key
// given twice is used as the later line gives it.
//
// The file decides what a root process does (config_root keys) only when
// it is trusted: a regular file, not a symbolic link, with one name,
// writable by nobody but its owner, and owned by root, or, when this
// process is not root (and so starts no root process), by this process's
// user. It is judged by fstat on the descriptor its text is read from.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/config/config_keys.h"

struct config_entry {
  bool present = false;  // the file gives the key a good value
  bool bad = false;      // the file gives the key a value it may not have
  int line = 0;          // where the file gives it
  std::string value;     // the value in force: the file's, or the default
};

struct config_problem {
  bool fatal;        // the value cannot be used: commands that need it stop
  std::string text;  // "FILE line N: ...": never a secret value
};

struct host_config {
  std::string file;       // the path it was read from
  bool exists = false;    // false: there is no such file, and every key has its default
  int read_error = 0;     // an errno: the file is there but cannot be read
  std::string untrusted;  // why the file may not decide what a root process does; "" when it may
  std::array<config_entry, config_key_count> entries;
  std::vector<config_problem> problems;  // in the order of the lines
};

// The configuration in path: every key with its default where the file is
// silent or gives a bad value, the problems recorded, never a failure. A
// file that is not regular (a FIFO that would block) or over 1 MiB counts
// as unreadable.
host_config config_file_read(const std::string &path);

// The configuration of text as if read from a trusted file named path.
host_config config_text_parse(const std::string &path, const std::string &text);

// The value of a key: host_config_get(config, config_key_index("ACCOUNTS")).
inline const config_entry &config_get(const host_config &config, size_t key) { return config.entries[key]; }

// Why the file may not decide the config_root key: "" when the key is not
// in the file or the file is trusted, else the reason.
std::string config_untrusted_for(const host_config &config, size_t key);

// Whether a problem stops a command that reads the configuration: the file
// is unreadable, or a value is bad.
bool config_has_fatal(const host_config &config);
