// Thread-local storage slots: TlsAlloc, TlsFree, TlsGetValue, TlsSetValue.
// The per-thread values are this library's own thread storage, which lives
// as long as the process; a slot's value is null on every thread when the
// slot is handed out.
#include <atomic>

#include "win32.h"

namespace {

constexpr DWORD slot_count = 64;

// A slot's generation changes each time it is handed out, so that a value a
// thread set under an earlier owner of the slot reads as null.
std::atomic<bool> slot_taken[slot_count];
std::atomic<DWORD> slot_generation[slot_count];

struct thread_value {
  DWORD generation;
  LPVOID value;
};
thread_local thread_value values[slot_count];

bool taken(DWORD index) { return index < slot_count && slot_taken[index].load(std::memory_order_acquire); }

}  // namespace

WIN32_API DWORD WINAPI TlsAlloc(void) {
  for (DWORD i = 0; i < slot_count; ++i) {
    bool expected = false;
    if (slot_taken[i].compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      slot_generation[i].fetch_add(1, std::memory_order_release);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

WIN32_API BOOL WINAPI TlsFree(DWORD index) {
  bool expected = true;
  if (index >= slot_count || !slot_taken[index].compare_exchange_strong(expected, false)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

WIN32_API LPVOID WINAPI TlsGetValue(DWORD index) {
  if (!taken(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  const thread_value &v = values[index];
  return v.generation == slot_generation[index].load(std::memory_order_acquire) ? v.value : nullptr;
}

WIN32_API BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  if (!taken(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  values[index] = {slot_generation[index].load(std::memory_order_acquire), value};
  return TRUE;
}
