#include "module/supervisor.h"

#include "core/module_state.h"
#include "poppass/listener.h"

namespace {
constexpr DWORD disabled_poll_ms = 250;

// Runs the listener whenever the service is enabled, until the module stops.
void run_service() {
  while (!service_stopping.load()) {
    if (!enabled_flag.load()) {
      Sleep(disabled_poll_ms);
      continue;
    }
    uint32_t requests_seen = enable_requests.load();
    if (run_listener()) continue;  // the flag was cleared
    // Listening failed (a port held by another program, a broken socket):
    // trying again at once would only fail again. The host's next enable
    // request, or a disable followed by an enable, starts it again.
    while (enable_requests.load() == requests_seen && !service_stopping.load()) Sleep(disabled_poll_ms);
  }
}
}  // namespace

void supervisor_thread(void *) {
  run_service();
  supervisors_running.fetch_sub(1);
}
