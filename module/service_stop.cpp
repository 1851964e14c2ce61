#include "module/service_stop.h"

#include "core/module_state.h"
#include "netlib/winsock_binding.h"
#include "poppass/session_slots.h"

namespace {
constexpr DWORD poll_ms = 10;

// Polls done() until it holds or the deadline passes; true when it held.
template <typename Done>
bool wait_until(DWORD start, uint32_t wait_ms, Done done) {
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= wait_ms) return false;
    Sleep(poll_ms);
  }
}
}  // namespace

int32_t service_stop(uint32_t wait_ms) {
  const DWORD start = GetTickCount();
  service_stopping.store(1);
  // The listener sees the flag within one wait for a connection (a second);
  // once the supervisor has ended, no session can start any more.
  bool ended = wait_until(start, wait_ms, [] { return supervisors_running.load() <= 0; });
  session_slots_wake_all();
  // A session gives back its slot before closing its socket and its use of
  // the library last of all, so both counts must reach zero.
  ended = wait_until(start, wait_ms, [] { return session_slots_live() == 0 && winsock_user_count() <= 0; }) && ended;
  winsock_shutdown();
  return ended ? 1 : 0;
}
