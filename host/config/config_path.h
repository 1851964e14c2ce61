// Where the host's configuration file is: --config FILE when given; else
// HALVERN.INI in the base directory given with --base-dir; else the
// installed configuration file (HALVERN_CONFIG_FILE, set when the host is
// built: /etc/halvern/HALVERN.INI for the package).
#pragma once

#include <string>

#include "host/host_options.h"

// The file name the module asks the base directory for; the host maps it
// to the chosen file.
inline constexpr char config_file_name[] = "HALVERN.INI";

std::string config_path_for(const host_options &options);

// The installed configuration file.
const char *config_installed_path();
