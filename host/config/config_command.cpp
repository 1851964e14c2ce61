/*
 * Reads the configuration once and reports on two streams: problems go to standard error, settings
 * to standard output. To the problems the reader recorded, problems_of adds those of the trust
 * rule for root keys. The joined list alone decides the exit status, whether or not the settings
 * are printed.
 */
#include "host/config/config_command.h"

#include <cstdio>
#include <string>

#include "host/config/config_file.h"
#include "host/config/config_path.h"
#include "host/config/config_values.h"
#include "host/host_log.h"
#include "host/host_options.h"

namespace {

constexpr size_t key_accounts = config_key_index("ACCOUNTS");

// The problems of config, and those of a PAM key that the file may not
// decide while it names a pam: back end (what serve would refuse).
std::vector<std::string> problems_of(const host_config &config) {
  std::vector<std::string> found;
  for (const config_problem &p : config.problems) found.push_back(p.text);
  // The file's own value counts here, not --accounts; a silent file yields the default "file" and
  // returns early.
  if (config_get(config, key_accounts).value.rfind("pam:", 0) != 0) return found;
  for (size_t k = 0; k < config_key_count; ++k) {
    if (!(config_keys[k].flags & config_root)) continue;
    const std::string why = config_untrusted_for(config, k);
    if (!why.empty())
      found.push_back(config.file + ": " + config_keys[k].name +
                      " decides what a process running as root does, but the file may not decide it: " + why);
  }
  return found;
}

void print_settings(const host_config &config) {
  std::printf("# %s%s\n", config.file.c_str(), config.exists ? "" : " (no such file: the defaults)");
  for (size_t k = 0; k < config_key_count; ++k) {
    const config_key &key = config_keys[k];
    const config_entry &entry = config_get(config, k);
    // The file's text may hold control characters; the terminal gets none.
    std::string line = std::string(key.name) + ": " + host_escape_controls(config_value_shown(key, entry.value).c_str());
    // A bad or empty value also leaves present false, so the fallback is shown, as in
    // "HASH_WORKERS: # default: one per processor".
    if (!entry.present) {
      if (!entry.value.empty()) line += " ";
      line += "# default";
      if (key.fallback_means) line += std::string(": ") + key.fallback_means;
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int host_config_command(int argc, char **argv) {
  host_options options;
  if (int status = host_options_parse(argc, argv, &options); status >= 0) return status;
  const host_config config = config_file_read(config_path_for(options));
  const std::vector<std::string> problems = problems_of(config);
  for (const std::string &text : problems) std::fprintf(stderr, "halvern-host config: %s\n", text.c_str());
  if (!options.check && !config.read_error) print_settings(config);
  std::fflush(stdout);
  // Problems that are not fatal count too: an unknown key gives 1, while a missing file gives 0.
  return problems.empty() ? 0 : 1;
}
