/*
 * Moves a file to either side of the index's settle window: one helper sleeps until its times are
 * old enough, the other sets its modification time ahead.
 */
#include "host_accounts/account_index_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/accounts/file/account_index.h"

namespace halvern_test {

void settle_account_file(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  const auto ns = [](const timespec &t) { return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec); };
  // Putting an old modification time back still moves the change time, so the later one counts.
  const auto latest = std::max(ns(st.st_mtim), ns(st.st_ctim));
  const auto ready = latest + account_index::settle_window + std::chrono::milliseconds(20);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A modification time in the future would never settle: wait at most the
  // window then.
  const auto wait = std::min<std::chrono::nanoseconds>(ready - ns(now), 2 * account_index::settle_window);
  // A file settled long ago gives a negative wait and no sleep.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

bool unsettle_account_file(const std::string &path) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Access time comes first, then modification time.
  const timespec times[2] = {now, {now.tv_sec + 3600, now.tv_nsec}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace halvern_test
