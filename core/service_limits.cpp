/*
 * Keeps the limits in force behind one atomic pointer that starts at a constant default record and
 * is swapped whole, so a reader sees the old record or the new one, not a mix. The other functions
 * work only on the record passed to them.
 */
#include "core/service_limits.h"

#include <cstring>

namespace {
const service_limits default_limits{};
std::atomic<const service_limits *> limits_now{&default_limits};
}  // namespace

const service_limits &current_limits() { return *limits_now.load(std::memory_order_acquire); }

void publish_limits(service_limits *limits) {
  // Linked before the release store, so a reader that gets the new record also sees its link.
  limits->previous = limits_now.load(std::memory_order_acquire);
  limits_now.store(limits, std::memory_order_release);
}

bool same_limits(const service_limits &a, const service_limits &b) {
  if (a.max_sessions != b.max_sessions || a.max_sessions_per_address != b.max_sessions_per_address ||
      a.penalty_ceiling_ms != b.penalty_ceiling_ms || a.penalty_window_ms != b.penalty_window_ms ||
      a.trusted_count != b.trusted_count || a.login_name_fold != b.login_name_fold)
    return false;
  // The second bound stops a count above 32 from reading past the array. Order matters: the same
  // ranges listed differently compare as different.
  for (int32_t i = 0; i < a.trusted_count && i < trusted_address_slots; ++i)
    if (a.trusted[i].network != b.trusted[i].network || a.trusted[i].mask != b.trusted[i].mask) return false;
  return true;
}

void fold_login_name(const service_limits &limits, char *name) {
  if (limits.login_name_fold == login_name_as_sent) return;
  char *from = name;
  if (limits.login_name_fold == login_name_lower_domain) {
    char *at = std::strrchr(name, '@');
    // Without an '@' there is no domain to fold, so the name stays as sent.
    if (!at) return;
    from = at + 1;
  }
  for (char *p = from; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

bool address_is_trusted(const service_limits &limits, uint32_t address) {
  for (int32_t i = 0; i < limits.trusted_count && i < trusted_address_slots; ++i)
    if ((address & limits.trusted[i].mask) == limits.trusted[i].network) return true;
  return false;
}
