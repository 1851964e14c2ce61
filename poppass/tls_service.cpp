/*
 * Keeps the TLS port setting, the server key with a count of its holders, and the tally of failed
 * handshakes. A key enters through tls_server_key_use, and each non-null tls_server_key_acquire
 * must be matched by one tls_server_key_release. key_lock covers the slow library and keyset work
 * and hold_lock just the counts, so sessions can take and return keys while a new one loads. Where
 * both are needed, key_lock is taken first.
 */
#include "poppass/tls_service.h"

#include <cstddef>
#include <atomic>
#include <mutex>
#include <vector>

#include "poppass/address_reports.h"
#include "poppass/service_events.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "textfile/host_events.h"

namespace {
std::atomic<uint16_t> tls_port{0};
std::atomic<uint32_t> tickets_on{1};
std::mutex key_lock;  // serialises loads and the library's first load

// A server key and how many sessions hold it.
struct held_key {
  key_record *key;
  uint32_t holders;
};
// Guards key_in_force and replaced_keys together, so a key is found in exactly one of them while
// it is held.
std::mutex hold_lock;
held_key key_in_force{nullptr, 0};
// Keys replaced by a later one that sessions still hold; a key leaves the
// list, and is freed, when its last holder lets go.
std::vector<held_key> replaced_keys;

std::mutex failure_lock;
address_report_table failure_reports;
std::atomic<uint32_t> failures_total{0};

bool library_ready() { return cryptlib_loaded() || cryptlib_load(); }

// Called with key_lock held. Before the library is loaded it does nothing, which is why
// tls_server_key_use applies the setting again after loading.
void apply_ticket_setting() {
  if (cryptlib_loaded() && cryptlib.cryptSetAttribute)
    cryptlib.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_SESSION_TICKETS, tickets_on.load() ? 1 : 0);
}

// Puts key in force; the key it replaces, when nobody holds it, is handed
// back for freeing.
key_record *replace_key_in_force(key_record *key) {
  std::lock_guard<std::mutex> guard(hold_lock);
  held_key old = key_in_force;
  key_in_force = {key, 0};
  if (!old.key || old.holders == 0) return old.key;
  // The count moves along with the key, so releases still to come find it here.
  replaced_keys.push_back(old);
  return nullptr;
}
}  // namespace

uint16_t tls_service_port(void) { return tls_port.load(); }

int32_t tls_port_configure(uint32_t port) {
  // A port out of range turns TLS off instead of wrapping: 65646 gives 0, not 110.
  tls_port.store(port <= 0xFFFF ? static_cast<uint16_t>(port) : 0);
  return 1;
}

int32_t tls_tickets_configure(uint32_t on) {
  tickets_on.store(on ? 1 : 0);
  std::lock_guard<std::mutex> guard(key_lock);
  apply_ticket_setting();
  return 1;
}

int32_t tls_server_key_use(const char *keyset_path) {
  std::lock_guard<std::mutex> guard(key_lock);
  if (!keyset_path || !library_ready()) return 0;
  apply_ticket_setting();
  key_record *key = key_load(keyset_path);
  if (!key) return 0;
  // Checked before the swap, so an incomplete keyset leaves the key in force untouched.
  if (!key->private_key || !key->certificate) {
    key_free(key);
    return 0;
  }
  if (key_record *unheld = replace_key_in_force(key)) key_free(unheld);
  return 1;
}

int32_t tls_server_key_make(const char *keyset_path, const char *common_name) {
  std::lock_guard<std::mutex> guard(key_lock);
  if (!keyset_path || !common_name || !library_ready()) return 0;
  return key_generate_simple(keyset_path, common_name);
}

key_record *tls_server_key_acquire(void) {
  std::lock_guard<std::mutex> guard(hold_lock);
  if (key_in_force.key) ++key_in_force.holders;
  return key_in_force.key;
}

void tls_server_key_release(key_record *key) {
  if (!key) return;
  key_record *unheld = nullptr;
  {
    std::lock_guard<std::mutex> guard(hold_lock);
    if (key == key_in_force.key) {
      // At zero holders the key in force stays loaded for the next session; its replacement is
      // what frees it.
      --key_in_force.holders;
      return;
    }
    for (size_t i = 0; i < replaced_keys.size(); ++i) {
      if (replaced_keys[i].key != key) continue;
      if (--replaced_keys[i].holders == 0) {
        unheld = key;
        replaced_keys.erase(replaced_keys.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
  }
  // Freed after hold_lock is let go, so other sessions need not wait for it.
  if (unheld) key_free(unheld);
}

uint32_t tls_server_key_count(void) {
  std::lock_guard<std::mutex> guard(hold_lock);
  return static_cast<uint32_t>(replaced_keys.size()) + (key_in_force.key ? 1u : 0u);
}

void tls_handshake_failed(uint32_t address) {
  // Counted before the report is held back, so the logged total includes failures that got no
  // event of their own.
  uint32_t total = failures_total.fetch_add(1) + 1;
  bool due;
  {
    std::lock_guard<std::mutex> guard(failure_lock);
    due = address_report_due(failure_reports, address, GetTickCount());
  }
  if (!due) return;
  char text[dotted_text_size];
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: TLS handshake with %s failed; connection closed (%u failed in all)",
             dotted_address_text(address, text), total);
}

uint32_t tls_handshake_failure_count(void) { return failures_total.load(); }
