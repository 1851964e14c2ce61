// The configuration a host process runs with: read once, when a command
// first needs it, and replaced in part by a reload.
#pragma once

#include <string>
#include <vector>

#include "host/config/config_file.h"
#include "host/host_options.h"

// The configuration of the file the options choose (config_path.h), read
// at the first call and the same afterwards. Its problems are written to
// the host's log once, as warnings when the file can still be used (an
// unknown key), as errors otherwise. Null when the file is unreadable or a
// value is bad: the command stops.
const host_config *config_current_load(const host_options &options);

// The configuration in force (config_current_load must have succeeded).
const host_config &config_current();

// What a reload did.
struct config_reload_result {
  bool read = false;                 // the file could be read; otherwise nothing changed
  std::vector<size_t> applied;       // reloadable keys now in force with a new value
  std::vector<size_t> at_next_start; // changed keys that take effect at the next start
};

// Reads the file again. Keys marked config_reloadable take the new value
// (a bad one keeps the running value); a change to any other key is named
// in the log as taking effect at the next start (or as overruled, when
// the command line gave that setting). An unreadable file keeps
// every running value, and the log says so.
config_reload_result config_current_reload();
