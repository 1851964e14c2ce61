#include "poppass/session_context.h"

namespace {
thread_local uint32_t client_address = 0;
thread_local bool outage_reported = false;
}  // namespace

extern "C" void poppass_report_outage(void) { outage_reported = true; }

extern "C" uint32_t poppass_client_address(void) { return client_address; }

void session_context_begin(uint32_t address) {
  client_address = address;
  outage_reported = false;
}

void session_context_end() {
  client_address = 0;
  outage_reported = false;
}

void session_context_clear_outage() { outage_reported = false; }

bool session_context_outage() { return outage_reported; }
