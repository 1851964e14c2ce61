// halvern-host: the mail host that loads HALVERNW.DLL and owns the accounts.
#include <cstdio>
#include <cstring>

#include "host/host_options.h"

#ifndef HALVERN_VERSION
#define HALVERN_VERSION "unknown"
#endif

int main(int argc, char **argv) {
  if (argc < 2) {
    host_usage_print(stderr, nullptr);
    return 2;
  }
  const char *word = argv[1];
  if (!std::strcmp(word, "--help") || !std::strcmp(word, "-h")) {
    host_usage_print(stdout, nullptr);
    return 0;
  }
  if (!std::strcmp(word, "--version") || !std::strcmp(word, "-V")) {
    std::printf("halvern-host %s\n", HALVERN_VERSION);
    return 0;
  }
  if (!std::strcmp(word, "help") && argc <= 3) {
    const host_command *command = argc == 3 ? host_command_find(argv[2]) : nullptr;
    if (argc == 3 && !command) return host_usage_error(nullptr, "unknown command '%s'", argv[2]);
    host_usage_print(stdout, command);
    return 0;
  }
  if (word[0] == '-') return host_usage_error(nullptr, "unknown option '%s'", word);
  const host_command *command = host_command_find(word);
  if (!command) return host_usage_error(nullptr, "unknown command '%s'", word);
  return command->run(argc - 1, argv + 1);
}
