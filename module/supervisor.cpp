#include "module/supervisor.h"

#include "core/module_state.h"
#include "poppass/listener.h"

namespace {
constexpr DWORD disabled_poll_ms = 250;
}

void supervisor_thread(void *) {
  for (;;) {
    if (!enabled_flag.load()) {
      Sleep(disabled_poll_ms);
      continue;
    }
    uint32_t requests_seen = enable_requests.load();
    if (run_listener()) continue;  // the flag was cleared
    // Listening failed (a port held by another program, a broken socket):
    // trying again at once would only fail again. The host's next enable
    // request, or a disable followed by an enable, starts it again.
    while (enable_requests.load() == requests_seen) Sleep(disabled_poll_ms);
  }
}
