#include "poppass/login_throttle.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/service_limits.h"
#include "poppass/address_reports.h"
#include "poppass/service_events.h"
#include "poppass/throttle_tables.h"
#include "textfile/host_events.h"
#include "win32.h"

namespace {

// After a failure the store is left alone this long before it is tried
// again, so that an outage of the store costs a login at most one time-out.
constexpr int64_t store_retry_ms = 5000;

std::atomic<const login_throttle_store *> store_now{nullptr};
std::atomic<int64_t> store_retry_at{0};
std::atomic<bool> store_down{false};
std::atomic<bool> store_probing{false};  // one caller is trying the store again

std::mutex unchecked_lock;
address_report_table unchecked_reports;

login_throttle_rules rules_of(const service_limits &limits) {
  return {throttle_free_failures, throttle_first_delay_ms, static_cast<int32_t>(limits.penalty_ceiling_ms),
          static_cast<int32_t>(limits.penalty_window_ms), throttle_horizon_ms};
}

// prefix and name into key, with bytes outside printable ASCII, and '%',
// as %XX (the store's keys are plain text).
void make_key(char *key, size_t size, const char *prefix, const char *name) {
  size_t at = static_cast<size_t>(std::snprintf(key, size, "%s", prefix));
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p && at + 4 < size; ++p) {
    if (*p > 0x20 && *p < 0x7f && *p != '%')
      key[at++] = static_cast<char>(*p);
    else
      at += static_cast<size_t>(std::snprintf(key + at, size - at, "%%%02X", *p));
  }
  key[at] = '\0';
}

void make_address_key(char *key, size_t size, uint32_t address) {
  char text[dotted_text_size];
  std::snprintf(key, size, "address:%s", dotted_address_text(address, text));
}

void make_pair_key(char *key, size_t size, uint32_t address, const char *account) {
  char text[dotted_text_size], prefix[40];
  std::snprintf(prefix, sizeof prefix, "pair:%s/", dotted_address_text(address, text));
  make_key(key, size, prefix, account);
}

// The installed store unless it failed lately. Once the pause after a
// failure is over, one caller at a time tries it again while the others
// go on with the local tables, so that a store that hangs costs a single
// session its time-out, not every session that arrives meanwhile.
const login_throttle_store *usable_store() {
  const login_throttle_store *store = store_now.load(std::memory_order_acquire);
  if (!store || !store_down.load()) return store;
  if (throttle_now_ms() < store_retry_at.load() || store_probing.exchange(true)) return nullptr;
  return store;
}

void store_failed() {
  store_retry_at.store(throttle_now_ms() + store_retry_ms);
  store_probing.store(false);
  if (!store_down.exchange(true))
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: The shared guessing limits are unavailable (their store did not answer); using this "
               "host's own");
}

// Only the answer to a try after the pause counts as the store's return,
// not a late one to a call made before the failure.
void store_answered() {
  if (store_down.load() && store_probing.load() && store_down.exchange(false)) {
    store_probing.store(false);
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: The shared guessing limits are available again; using them");
  }
}

// Counts a refusal of key and answers its wait (-1: beyond the horizon).
int32_t take(const char *key, const login_throttle_rules &rules, int32_t *refusals, bool *in_store) {
  int32_t wait = -1;
  if (const login_throttle_store *store = usable_store()) {
    if (store->take_slot(store->context, key, &rules, &wait, refusals)) {
      store_answered();
      throttle_tables_note(key, *refusals, wait, rules);
      *in_store = true;
      return wait;
    }
    store_failed();
  }
  *in_store = false;
  throttle_tables_take_slot(key, rules, &wait, refusals);
  return wait;
}

// Takes back a refusal where it was counted (and its local copy).
void give_back(const char *key, bool in_store) {
  throttle_tables_take_back(key);
  if (!in_store) return;
  // A store that is down is not waited for: the refusal it holds lapses
  // with the window.
  const login_throttle_store *store = usable_store();
  if (!store) return;
  if (store->take_back(store->context, key))
    store_answered();
  else
    store_failed();
}

bool pair_known(const char *pair) {
  if (const login_throttle_store *store = usable_store()) {
    int32_t known = store->pair_known(store->context, pair, known_pair_lifetime_s);
    if (known >= 0) {
      store_answered();
      return known == 1;
    }
    store_failed();
  }
  return throttle_tables_pair_known(pair, known_pair_lifetime_s);
}

void pair_note(const char *pair) {
  throttle_tables_pair_note(pair);
  if (const login_throttle_store *store = usable_store()) {
    if (store->pair_note(store->context, pair))
      store_answered();
    else
      store_failed();
  }
}

void give_back_all(login_throttle_ticket *ticket) {
  if (ticket->address_held) give_back(ticket->address_key, ticket->address_in_store);
  if (ticket->account_held) give_back(ticket->account_key, ticket->account_in_store);
  ticket->address_held = ticket->account_held = false;
}

// Reports the refusal that used up an address's free ones.
void report_address_throttled(const login_throttle_ticket &ticket) {
  if (!ticket.address_held || ticket.address_refusals != throttle_free_failures) return;
  char text[dotted_text_size];
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: Address %s throttled after %d refused logins: each further PASS waits up to %u s",
             dotted_address_text(ticket.address, text), ticket.address_refusals,
             current_limits().penalty_ceiling_ms / 1000);
}

}  // namespace

extern "C" int32_t login_throttle_use_store(const login_throttle_store *store) {
  // Each record installed stays readable for as long as the module lives:
  // a session may be using the one it replaced.
  const login_throttle_store *copy = store ? new login_throttle_store(*store) : nullptr;
  store_now.store(copy, std::memory_order_release);
  store_down.store(false);
  store_probing.store(false);
  return 1;
}

bool login_throttle_begin(uint32_t address, const char *account, login_throttle_ticket *ticket, uint32_t *wait_ms) {
  *ticket = login_throttle_ticket{};
  ticket->address = address;
  *wait_ms = 0;
  const service_limits &limits = current_limits();
  if (limits.penalty_ceiling_ms == 0) return true;
  const login_throttle_rules rules = rules_of(limits);
  const bool keyed_address = address != 0 && !address_is_trusted(limits, address);
  int32_t wait = 0;
  if (keyed_address) {
    make_address_key(ticket->address_key, sizeof ticket->address_key, address);
    wait = take(ticket->address_key, rules, &ticket->address_refusals, &ticket->address_in_store);
    if (wait < 0) return false;
    ticket->address_held = true;
  }
  char pair[throttle_key_size];
  if (keyed_address) make_pair_key(pair, sizeof pair, address, account);
  if (!keyed_address || !pair_known(pair)) {
    make_key(ticket->account_key, sizeof ticket->account_key, "account:", account);
    int32_t refusals = 0;
    int32_t account_wait = take(ticket->account_key, rules, &refusals, &ticket->account_in_store);
    // Refused by the account: the address keeps the refusal it had
    // counted, so that an address guessing at a throttled account comes
    // under penalty (and its cap at accept) like one whose guesses are
    // checked.
    if (account_wait < 0) {
      ticket->refused_by_account = true;
      return false;
    }
    ticket->account_held = true;
    if (account_wait > wait) wait = account_wait;
  }
  *wait_ms = static_cast<uint32_t>(wait);
  return true;
}

void login_throttle_accepted(login_throttle_ticket *ticket, const char *account) {
  give_back_all(ticket);
  if (ticket->address == 0 || address_is_trusted(current_limits(), ticket->address)) return;
  char pair[throttle_key_size];
  make_pair_key(pair, sizeof pair, ticket->address, account);
  pair_note(pair);
}

void login_throttle_outage(login_throttle_ticket *ticket) { give_back_all(ticket); }

void login_throttle_refused(const login_throttle_ticket &ticket) { report_address_throttled(ticket); }

void login_throttle_report_unchecked(const login_throttle_ticket &ticket, const char *account) {
  report_address_throttled(ticket);
  const uint32_t tag = ticket.refused_by_account ? static_cast<uint32_t>(std::hash<std::string_view>{}(account))
                                                 : ticket.address;
  {
    std::lock_guard<std::mutex> guard(unchecked_lock);
    if (!address_report_due(unchecked_reports, tag, GetTickCount())) return;
  }
  char text[dotted_text_size];
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: User %s, PASS from %s refused unchecked: the guessing limit of the %s is reached", account,
             dotted_address_text(ticket.address, text), ticket.refused_by_account ? "account" : "address");
}

bool login_throttle_address_penalized(uint32_t address) {
  const service_limits &limits = current_limits();
  if (address == 0 || limits.penalty_ceiling_ms == 0 || address_is_trusted(limits, address)) return false;
  char key[32];
  make_address_key(key, sizeof key, address);
  return throttle_tables_refusals(key, rules_of(limits)) >= throttle_free_failures;
}
