#include "poppass/connection_refusal.h"

#include <atomic>
#include <cstring>

#include "netlib/winsock_binding.h"
#include "poppass/address_reports.h"
#include "poppass/service_events.h"
#include "textfile/host_events.h"

namespace {
address_report_table reports;  // only the listener's thread uses it
std::atomic<uint32_t> refused_total{0};
}  // namespace

void refuse_connection(SOCKET client, uint32_t address, slot_answer why) {
  uint32_t total = refused_total.fetch_add(1) + 1;
  // Reported before the reply, so that the event is in the log by the time
  // the client reads why it was turned away.
  if (address_report_due(reports, address, GetTickCount())) {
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
