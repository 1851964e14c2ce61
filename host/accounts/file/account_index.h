// An account file parsed once: each account's stored hash by name, kept in
// memory and read again only when the file is no longer the version it was
// read from, so that a look-up costs a stat and a hash-table probe whatever
// the file's size.
//
// The version is the file's device, inode, size, modification time and
// change time, both to the nanosecond (account_file_version). Every write to
// a file moves its change time, which no program can set back, so an edit in
// place, an append, a replace by rename and a rewrite that restores the old
// modification time are all seen. What a stat cannot show is a write made in
// the same tick of the file system's clock as the read: a text whose change
// time (or modification time) lies within settle_window of the moment the
// read began, or after it (two seconds on a file system whose times carry no
// nanoseconds), is therefore not trusted, and every look-up reads the file
// again until a read begins after that window. The limit left: a file system whose clock is not this
// machine's (a network one) and a wall clock set back by more than the
// window.
//
// Only look-ups use the index. A change re-reads the file under the
// writers' lock and compares against that text, never against the index.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "host/accounts/account_file.h"

class account_index {
 public:
  static constexpr std::chrono::milliseconds settle_window{100};
  static constexpr std::chrono::milliseconds coarse_settle_window{2000};

  explicit account_index(std::string path) : path_(std::move(path)) {}
  account_index(const account_index &) = delete;
  account_index &operator=(const account_index &) = delete;

  // Looks name up in the file as it is now. 1: the file was read, and
  // *found says whether name has an account line (the first one counts, as
  // account_file_find's), its hash then in *stored and the text's version
  // in *version; 0: the file does not exist; -1: it could not be read
  // (errno says why). Safe from many threads at once; a probe for an
  // unknown name costs what one for a known name does.
  int find(std::string_view name, std::string *stored, account_file_version *version, bool *found);

 private:
  struct snapshot;
  using clock_type = std::chrono::steady_clock;

  std::shared_ptr<const snapshot> current() const;
  // Under reload_lock_: the index of the file as it is now, read again
  // unless the one held is of that version and may be trusted for a look-up
  // that began at arrived. 1, 0 or -1 as find.
  int refresh(clock_type::time_point arrived, std::shared_ptr<const snapshot> *out);

  const std::string path_;
  mutable std::shared_mutex current_lock_;  // guards current_ (the pointer, not what it points at)
  std::shared_ptr<const snapshot> current_;
  std::mutex reload_lock_;  // one reader of the file at a time; the others wait for its index
};
