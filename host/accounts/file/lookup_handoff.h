// One login looks its name up twice: the host's lookup_user, then, only
// when the name was found, check_password's own look-up. Each look-up is a
// probe of the file's index, or a read of the whole file while the index
// cannot be trusted (account_index.h), so a known name would cost two and an
// unknown one a single one: a difference in time that tells which names are
// accounts. The first look-up therefore hands what it found to the check
// that follows, and both kinds of name cost one.
//
// The account front marks the look-ups it makes (lookup_purpose_scope, per
// thread); the file back ends keep a lookup_handoff and consult the mark.
// Any other look-up (a change's, a tool's) asks the index alone.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "host/accounts/account_file.h"

enum class lookup_purpose {
  plain,         // read, keep nothing
  before_check,  // lookup_user's: read, and hand a found account over
  for_check,     // check_password's: take what lookup_user handed over, else read
};

// While it lives, the back-end look-ups of the calling thread have purpose.
class lookup_purpose_scope {
 public:
  explicit lookup_purpose_scope(lookup_purpose purpose);
  ~lookup_purpose_scope();
  lookup_purpose_scope(const lookup_purpose_scope &) = delete;
  lookup_purpose_scope &operator=(const lookup_purpose_scope &) = delete;

 private:
  lookup_purpose saved_;
};

// The purpose of the calling thread's look-ups now (plain outside a scope).
lookup_purpose lookup_purpose_now();

// What before_check look-ups found, for the for_check look-ups that follow.
// Bounded: at most handoff_entries entries (the oldest dropped first), each
// taken at most once and only within handoff_max_age of being put, and only
// while the file is still the version it was read from; a stored text longer
// than handoff_max_stored bytes is not kept (its check reads again). Every
// entry is wiped when taken, dropped or cleared. Safe from many threads.
class lookup_handoff {
 public:
  static constexpr size_t handoff_entries = 1024;
  static constexpr size_t handoff_max_stored = 1024;
  static constexpr std::chrono::seconds handoff_max_age{10};

  ~lookup_handoff() { clear(); }

  // Keeps name's stored text, read from version.
  void put(std::string_view name, std::string_view stored, const account_file_version &version);
  // The newest entry for name that is still good for version into *stored,
  // removing it. False when there is none.
  bool take(std::string_view name, const account_file_version &version, std::string *stored);
  // Drops every entry (the back end has rewritten the file).
  void clear();

 private:
  using clock_type = std::chrono::steady_clock;
  struct entry {
    std::string name;
    std::string stored;
    account_file_version version;
    clock_type::time_point made;
    bool taken = false;
  };
  static void wipe(entry &e);
  void drop_expired(clock_type::time_point now);

  std::mutex lock_;
  std::deque<entry> entries_;  // oldest first
};
