#include "host/config/config_current.h"

#include <memory>

#include "host/config/config_path.h"
#include "host/host_log.h"

namespace {

// Set by the first successful config_current_load; a reload changes its
// reloadable entries. Only the main thread reads or changes it.
std::unique_ptr<host_config> running;
host_options running_options;  // the command line, whose options win over the file
bool load_failed = false;

// A fatal problem is an error, unless after_fatal says how the host goes
// on despite it.
void log_problems(const host_config &config, const char *after_fatal) {
  for (const config_problem &p : config.problems) {
    if (p.fatal && !after_fatal)
      host_log_error("%s", p.text.c_str());
    else
      host_log_warn("%s%s", p.text.c_str(), p.fatal ? after_fatal : "");
  }
}

}  // namespace

const host_config *config_current_load(const host_options &options) {
  if (running) return running.get();
  if (load_failed) return nullptr;
  auto config = std::make_unique<host_config>(config_file_read(config_path_for(options)));
  log_problems(*config, nullptr);
  if (config_has_fatal(*config)) {
    load_failed = true;
    return nullptr;
  }
  running = std::move(config);
  running_options = options;
  return running.get();
}

const host_config &config_current() { return *running; }

config_reload_result config_current_reload() {
  config_reload_result result;
  host_config fresh = config_file_read(running->file);
  if (fresh.read_error) {
    for (const config_problem &p : fresh.problems)
      if (p.fatal) host_log_error("%s; the running settings stay", p.text.c_str());
    return result;
  }
  result.read = true;
  log_problems(fresh, "; the running value stays");
  for (size_t k = 0; k < config_key_count; ++k) {
    config_entry &now = running->entries[k];
    const config_entry &next = fresh.entries[k];
    if (next.bad || next.value == now.value) continue;
    if (config_keys[k].flags & config_reloadable) {
      now = next;
      result.applied.push_back(k);
    } else if (const config_key &key = config_keys[k];
               key.given && !(running_options.*key.given).empty()) {
      host_log_warn("%s: %s changed; %s on the command line wins over it", running->file.c_str(), key.name,
                    key.option);
    } else {
      host_log_warn("%s: %s changed; takes effect at the next start", running->file.c_str(), key.name);
      result.at_next_start.push_back(k);
    }
  }
  return result;
}
