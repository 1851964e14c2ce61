#include "poppass/tls_service.h"

#include <atomic>
#include <mutex>

#include "poppass/address_reports.h"
#include "poppass/service_events.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "textfile/host_events.h"

namespace {
std::atomic<uint16_t> tls_port{0};
std::atomic<key_record *> server_key{nullptr};
// Keys replaced by a later one: a session that read the old pointer may
// still be handing it to its TLS session, so none is ever released. A key
// changes only when an administrator renews a certificate.
std::mutex key_lock;  // serialises loads and the library's first load
struct retired_key {
  key_record *key;
  retired_key *next;
};
retired_key *retired_keys = nullptr;

std::mutex failure_lock;
address_report_table failure_reports;
std::atomic<uint32_t> failures_total{0};

bool library_ready() { return cryptlib_loaded() || cryptlib_load(); }
}  // namespace

uint16_t tls_service_port(void) { return tls_port.load(); }

int32_t tls_port_configure(uint32_t port) {
  tls_port.store(port <= 0xFFFF ? static_cast<uint16_t>(port) : 0);
  return 1;
}

int32_t tls_server_key_use(const char *keyset_path) {
  std::lock_guard<std::mutex> guard(key_lock);
  if (!keyset_path || !library_ready()) return 0;
  key_record *key = key_load(keyset_path);
  if (!key) return 0;
  if (!key->private_key || !key->certificate) {
    key_free(key);
    return 0;
  }
  key_record *old = server_key.exchange(key);
  if (old) retired_keys = new retired_key{old, retired_keys};
  return 1;
}

int32_t tls_server_key_make(const char *keyset_path, const char *common_name) {
  std::lock_guard<std::mutex> guard(key_lock);
  if (!keyset_path || !common_name || !library_ready()) return 0;
  return key_generate_simple(keyset_path, common_name);
}

key_record *tls_server_key(void) { return server_key.load(); }

void tls_handshake_failed(uint32_t address) {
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
