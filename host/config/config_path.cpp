/*
 * Tests the option strings for emptiness only and never looks at the disk, so a path to a missing
 * file is returned all the same.
 */
#include "host/config/config_path.h"

#ifndef HALVERN_CONFIG_FILE
#error "HALVERN_CONFIG_FILE names the installed configuration file"
#endif

const char *config_installed_path() { return HALVERN_CONFIG_FILE; }

std::string config_path_for(const host_options &options) {
  if (!options.config.empty()) return options.config;
  if (!options.base_dir.empty()) return options.base_dir + "/" + config_file_name;
  return config_installed_path();
}
