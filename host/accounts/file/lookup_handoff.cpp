/*
 * Holds the calling thread's look-up purpose and the list through which one look-up leaves its
 * result for the next. A scope saves the purpose it replaces, so nested scopes restore in order.
 * Entries are added at the back and searched for from the back, and expiry removes them only from
 * the front, with the list under one lock throughout.
 */
#include "host/accounts/file/lookup_handoff.h"

#include <string.h>

namespace {
thread_local lookup_purpose current_purpose = lookup_purpose::plain;
}  // namespace

lookup_purpose_scope::lookup_purpose_scope(lookup_purpose purpose) : saved_(current_purpose) {
  current_purpose = purpose;
}

lookup_purpose_scope::~lookup_purpose_scope() { current_purpose = saved_; }

lookup_purpose lookup_purpose_now() { return current_purpose; }

void lookup_handoff::wipe(entry &e) {
  explicit_bzero(e.name.data(), e.name.size());
  explicit_bzero(e.stored.data(), e.stored.size());
}

// The caller holds lock_. Only the front is tested, so a taken entry behind a live one stays,
// wiped, and counts toward the limit until it gets there. If a put makes 1025 entries, the oldest
// goes even when fresh.
void lookup_handoff::drop_expired(clock_type::time_point now) {
  while (!entries_.empty() && (entries_.size() > handoff_entries || entries_.front().taken ||
                               now - entries_.front().made > handoff_max_age)) {
    wipe(entries_.front());
    entries_.pop_front();
  }
}

void lookup_handoff::put(std::string_view name, std::string_view stored, const account_file_version &version) {
  if (stored.size() > handoff_max_stored) return;
  const clock_type::time_point now = clock_type::now();
  std::lock_guard<std::mutex> guard(lock_);
  // Built in place and never moved (a deque keeps its elements where they
  // are), so that no copy of a stored text is left behind unwiped.
  entry &e = entries_.emplace_back();
  e.name.assign(name);
  e.stored.assign(stored);
  e.version = version;
  e.made = now;
  drop_expired(now);
}

bool lookup_handoff::take(std::string_view name, const account_file_version &version, std::string *stored) {
  const clock_type::time_point now = clock_type::now();
  std::lock_guard<std::mutex> guard(lock_);
  drop_expired(now);
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    if (e->taken || e->name != name || !(e->version == version)) continue;
    stored->assign(e->stored);
    wipe(*e);
    e->taken = true;  // removed when it reaches the front
    return true;
  }
  return false;
}

void lookup_handoff::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (entry &e : entries_) wipe(e);
  entries_.clear();
}
