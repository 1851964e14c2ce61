#include "host/host_options.h"

#include <cstdio>
#include <cstring>

bool parse_host_options(int argc, char **argv, host_options *options) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    std::string *value = !std::strcmp(arg, "--base-dir")    ? &options->base_dir
                         : !std::strcmp(arg, "--host-name") ? &options->host_name
                         : !std::strcmp(arg, "--keyset-password-file") ? &options->keyset_password_file
                                                                       : nullptr;
    if (value && i + 1 < argc) {
      *value = argv[++i];
    } else if (arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "halvern-host: unknown option %s\n", arg);
      return false;
    } else {
      options->positional.push_back(arg);
    }
  }
  if (options->base_dir.empty()) {
    std::fprintf(stderr, "halvern-host: --base-dir DIR is required\n");
    return false;
  }
  return true;
}
