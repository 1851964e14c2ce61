// Command-line options shared by the host's commands.
#pragma once

#include <string>
#include <vector>

struct host_options {
  std::string base_dir;  // --base-dir DIR (required)
  std::string host_name; // --host-name NAME (serve; default: the machine's name)
  std::string keyset_password_file;  // --keyset-password-file FILE (serve)
  std::vector<std::string> positional;
};

// Parses argv[1..] (argv[0] is the command word). False, with a message on
// standard error, for an unknown option or a missing --base-dir.
bool parse_host_options(int argc, char **argv, host_options *options);
