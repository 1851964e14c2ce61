#include "poppass/connection_refusal.h"

#include <atomic>
#include <cstring>

#include "netlib/winsock_binding.h"
#include "poppass/service_events.h"
#include "textfile/host_events.h"

namespace {
constexpr DWORD report_interval_ms = 60 * 1000;
// Addresses reported lately. A full table gives up its oldest entry, so an
// address can at worst be reported again a little early.
constexpr int report_slots = 64;

struct report_entry {
  uint32_t address;
  DWORD reported_at;
  bool used;
};

report_entry reports[report_slots];  // only the listener's thread uses it
std::atomic<uint32_t> refused_total{0};

// True when address is due a report now; notes the report.
bool report_due(uint32_t address, DWORD now) {
  report_entry *slot = nullptr;
  for (report_entry &entry : reports) {
    if (entry.used && entry.address == address) {
      if (now - entry.reported_at < report_interval_ms) return false;
      slot = &entry;
      break;
    }
  }
  if (!slot) {
    slot = &reports[0];
    for (report_entry &entry : reports) {
      if (!entry.used) {
        slot = &entry;
        break;
      }
      if (now - entry.reported_at > now - slot->reported_at) slot = &entry;
    }
  }
  *slot = {address, now, true};
  return true;
}
}  // namespace

void refuse_connection(SOCKET client, uint32_t address, slot_answer why) {
  uint32_t total = refused_total.fetch_add(1) + 1;
  // Reported before the reply, so that the event is in the log by the time
  // the client reads why it was turned away.
  if (report_due(address, GetTickCount())) {
    char text[dotted_text_size];
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: Connection from %s refused, too many %s (%u refused in all)",
               dotted_address_text(address, text),
               why == slot_answer::over_address ? "sessions from this address" : "sessions", total);
  }
  // The reply fits in the new socket's empty send buffer: this never blocks.
  winsock.send(client, too_many_connections_reply, static_cast<int>(std::strlen(too_many_connections_reply)), 0);
  winsock.shutdown(client, WS_SD_SEND);
  winsock.closesocket(client);
}

uint32_t refused_connection_count(void) { return refused_total.load(); }
