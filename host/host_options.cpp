#include "host/host_options.h"

#include <cstdio>
#include <cstring>

bool parse_host_options(int argc, char **argv, host_options *options) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if ((!std::strcmp(arg, "--base-dir") || !std::strcmp(arg, "--host-name")) && i + 1 < argc) {
      (arg[2] == 'b' ? options->base_dir : options->host_name) = argv[++i];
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
