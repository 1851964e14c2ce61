#include "poppass/login_throttle.h"

#include <mutex>

#include "core/service_limits.h"
#include "poppass/service_events.h"
#include "textfile/host_events.h"
#include "win32.h"

namespace {

constexpr int table_slots = 1024;
constexpr int probe_length = 8;
// The times of the latest refusals of one key. The delay reaches any
// ceiling up to 16 s by the seventh refusal, so eight are enough to count.
constexpr int remembered_refusals = 8;

struct throttle_entry {
  uint64_t key;
  DWORD times[remembered_refusals];
  int filled;
  int next;
  DWORD latest;
  bool used;
};

struct throttle_table {
  throttle_entry entries[table_slots];
};

std::mutex throttle_lock;
throttle_table by_address;
throttle_table by_account;

uint64_t mix(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  return key;
}

// FNV-1a of the name; names that collide merely share a count.
uint64_t account_key(const char *account) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(account); *p; ++p) {
    hash ^= *p;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Refusals of entry within the window ending now.
int recent_refusals(const throttle_entry &entry, DWORD now, uint32_t window_ms) {
  if (!entry.used) return 0;
  int count = 0;
  for (int i = 0; i < entry.filled; ++i)
    if (now - entry.times[i] < window_ms) ++count;
  return count;
}

throttle_entry *find(throttle_table &table, uint64_t key) {
  size_t start = static_cast<size_t>(mix(key) % table_slots);
  for (int i = 0; i < probe_length; ++i) {
    throttle_entry &entry = table.entries[(start + i) % table_slots];
    if (entry.used && entry.key == key) return &entry;
  }
  return nullptr;
}

// The key's entry, made when missing: in a free slot of its probe run, else
// in one whose refusals are all past the window, else in the one refused
// longest ago.
throttle_entry &find_or_make(throttle_table &table, uint64_t key, DWORD now, uint32_t window_ms) {
  if (throttle_entry *found = find(table, key)) return *found;
  size_t start = static_cast<size_t>(mix(key) % table_slots);
  throttle_entry *victim = nullptr;
  for (int i = 0; i < probe_length; ++i) {
    throttle_entry &entry = table.entries[(start + i) % table_slots];
    if (!entry.used || recent_refusals(entry, now, window_ms) == 0) {
      victim = &entry;
      break;
    }
    if (!victim || now - entry.latest > now - victim->latest) victim = &entry;
  }
  *victim = throttle_entry{};
  victim->key = key;
  victim->used = true;
  return *victim;
}

// Adds one refusal; the count within the window afterwards.
int add_refusal(throttle_table &table, uint64_t key, DWORD now, uint32_t window_ms) {
  throttle_entry &entry = find_or_make(table, key, now, window_ms);
  entry.times[entry.next] = now;
  entry.next = (entry.next + 1) % remembered_refusals;
  if (entry.filled < remembered_refusals) ++entry.filled;
  entry.latest = now;
  return recent_refusals(entry, now, window_ms);
}

int count_of(throttle_table &table, uint64_t key, DWORD now, uint32_t window_ms) {
  throttle_entry *entry = find(table, key);
  return entry ? recent_refusals(*entry, now, window_ms) : 0;
}

uint32_t delay_for(int refusals, uint32_t ceiling_ms) {
  if (refusals <= throttle_free_failures) return 0;
  uint32_t delay = throttle_first_delay_ms;
  for (int n = throttle_free_failures + 1; n < refusals && delay < ceiling_ms; ++n) delay *= 2;
  return delay < ceiling_ms ? delay : ceiling_ms;
}

}  // namespace

uint32_t login_throttle_delay(uint32_t address, const char *account) {
  const service_limits &limits = current_limits();
  if (limits.penalty_ceiling_ms == 0 || address_is_trusted(limits, address)) return 0;
  DWORD now = GetTickCount();
  std::lock_guard<std::mutex> guard(throttle_lock);
  int refusals = count_of(by_account, account_key(account), now, limits.penalty_window_ms);
  if (address != 0) {
    int from_address = count_of(by_address, address, now, limits.penalty_window_ms);
    if (from_address > refusals) refusals = from_address;
  }
  return delay_for(refusals, limits.penalty_ceiling_ms);
}

void login_throttle_refused(uint32_t address, const char *account) {
  const service_limits &limits = current_limits();
  if (limits.penalty_ceiling_ms == 0) return;
  DWORD now = GetTickCount();
  int from_address = 0;
  {
    std::lock_guard<std::mutex> guard(throttle_lock);
    add_refusal(by_account, account_key(account), now, limits.penalty_window_ms);
    if (address != 0 && !address_is_trusted(limits, address))
      from_address = add_refusal(by_address, address, now, limits.penalty_window_ms);
  }
  if (from_address != throttle_free_failures + 1) return;
  char text[dotted_text_size];
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: Address %s throttled after %d refused logins: each further PASS waits up to %u s",
             dotted_address_text(address, text), from_address, limits.penalty_ceiling_ms / 1000);
}

