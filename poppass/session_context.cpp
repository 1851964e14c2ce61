#include "poppass/session_context.h"

#include "win32.h"

namespace {

// Kernel thread-storage slots, not C++ thread storage: the module may be
// unloaded while threads that ran sessions still exist, and thread storage
// of the module's own would then be left behind for the C library (and any
// leak checker) to walk. Each slot holds its value in place of a pointer.
struct context_slots {
  DWORD client_address = TlsAlloc();
  DWORD outage_reported = TlsAlloc();
};

const context_slots &slots() {
  static const context_slots made;
  return made;
}

// The calling thread's value of slot (0 when unset or without a slot). The
// thread's last error is kept: these run between the session's own calls.
uintptr_t read_slot(DWORD slot) {
  if (slot == TLS_OUT_OF_INDEXES) return 0;
  const DWORD saved = GetLastError();
  const auto value = reinterpret_cast<uintptr_t>(TlsGetValue(slot));
  SetLastError(saved);
  return value;
}

void write_slot(DWORD slot, uintptr_t value) {
  if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, reinterpret_cast<LPVOID>(value));
}

}  // namespace

extern "C" void poppass_report_outage(void) { write_slot(slots().outage_reported, 1); }

extern "C" uint32_t poppass_client_address(void) {
  return static_cast<uint32_t>(read_slot(slots().client_address));
}

void session_context_begin(uint32_t address) {
  write_slot(slots().client_address, address);
  write_slot(slots().outage_reported, 0);
}

void session_context_end() {
  write_slot(slots().client_address, 0);
  write_slot(slots().outage_reported, 0);
}

void session_context_clear_outage() { write_slot(slots().outage_reported, 0); }

bool session_context_outage() { return read_slot(slots().outage_reported) != 0; }
