// halvern-host: the mail host that loads HALVERNW.DLL and owns the accounts.
#include <cstdio>
#include <cstring>

#include "host/host_options.h"

#ifndef HALVERN_VERSION
#define HALVERN_VERSION "unknown"
#endif

namespace {

bool asks_for_help(const char *word) { return !std::strcmp(word, "--help") || !std::strcmp(word, "-h"); }

// `help [COMMAND]`: the usage of the program or of COMMAND. With --help
// anywhere it always prints a usage and succeeds, as every command does.
int help_command(int argc, char **argv) {
  bool asked = false;
  const char *named = nullptr;
  int names = 0;
  for (int i = 2; i < argc; ++i) {
    if (asks_for_help(argv[i])) {
      asked = true;
    } else if (names++ == 0) {
      named = argv[i];
    }
  }
  const host_command *command = named ? host_command_find(named) : nullptr;
  if (!asked && names > 1) return host_usage_error(nullptr, "help takes one command name");
  if (!asked && named && !command) return host_usage_error(nullptr, "unknown command '%s'", named);
  host_usage_print(stdout, command);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    host_usage_print(stderr, nullptr);
    return 2;
  }
  const char *word = argv[1];
  if (asks_for_help(word)) {
    host_usage_print(stdout, nullptr);
    return 0;
  }
  if (!std::strcmp(word, "--version") || !std::strcmp(word, "-V")) {
    std::printf("halvern-host %s\n", HALVERN_VERSION);
    return 0;
  }
  if (!std::strcmp(word, "help")) return help_command(argc, argv);
  if (word[0] == '-') return host_usage_error(nullptr, "unknown option '%s'", word);
  const host_command *command = host_command_find(word);
  if (!command) return host_usage_error(nullptr, "unknown command '%s'", word);
  return command->run(argc - 1, argv + 1);
}
