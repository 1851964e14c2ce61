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
    // The listener comes back when the flag is cleared; a failure to listen
    // ends this thread, and the service stays down.
    if (!run_listener()) return;
  }
}
