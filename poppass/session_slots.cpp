#include "poppass/session_slots.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "core/service_limits.h"
#include "netlib/winsock_binding.h"
#include "poppass/login_throttle.h"

namespace {
// Made once and never destroyed: a session still running while the process
// exits gives its slot back after static destructors have begun.
std::mutex &slots_lock = *new std::mutex;
std::unordered_map<SOCKET, uint32_t> &slot_owners = *new std::unordered_map<SOCKET, uint32_t>;  // socket -> client address
std::unordered_map<uint32_t, int32_t> &address_counts = *new std::unordered_map<uint32_t, int32_t>;  // address -> sessions
std::atomic<int32_t> live_count{0};
}  // namespace

slot_answer session_slot_take(SOCKET sock, uint32_t address) {
  const service_limits &limits = current_limits();
  std::lock_guard<std::mutex> guard(slots_lock);
  if (static_cast<int32_t>(slot_owners.size()) >= limits.max_sessions) return slot_answer::over_total;
  auto counted = address_counts.find(address);
  int32_t held = counted == address_counts.end() ? 0 : counted->second;
  if (!address_is_trusted(limits, address)) {
    if (held >= limits.max_sessions_per_address) return slot_answer::over_address;
    // Sessions of an address that guesses would mostly wait for their
    // slots: they get no share of the capacity that others need.
    if (held >= penalized_sessions_per_address && login_throttle_address_penalized(address))
      return slot_answer::over_address;
  }
  if (!slot_owners.emplace(sock, address).second) return slot_answer::admitted;
  address_counts[address] = held + 1;
  live_count.store(static_cast<int32_t>(slot_owners.size()));
  return slot_answer::admitted;
}

void session_slot_release(SOCKET sock) {
  std::lock_guard<std::mutex> guard(slots_lock);
  auto owner = slot_owners.find(sock);
  if (owner == slot_owners.end()) return;
  auto counted = address_counts.find(owner->second);
  if (counted != address_counts.end() && --counted->second <= 0) address_counts.erase(counted);
  slot_owners.erase(owner);
  live_count.store(static_cast<int32_t>(slot_owners.size()));
}

int32_t session_slots_live(void) { return live_count.load(); }

void session_slots_wake_all(void) {
  std::lock_guard<std::mutex> guard(slots_lock);
  for (const auto &[sock, address] : slot_owners) winsock.shutdown(sock, WS_SD_BOTH);
}
