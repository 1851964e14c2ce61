#include "host/accounts/file/account_index.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

// One version of the file, never changed once made: its text, and where
// each name's first account line holds its hash. The text is wiped when the
// last look-up using it lets go.
struct account_index::snapshot {
  account_file_version version;
  std::string text;
  std::unordered_map<std::string_view, account_entry> entries;  // views into text
  clock_type::time_point read_began;
  bool settled = false;  // its change time lies well before the read began

  ~snapshot() { explicit_bzero(text.data(), text.size()); }
};

namespace {

long long wall_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Whether a text of version, read from wall-clock time read_began_ns on,
// may serve later look-ups on the strength of a stat alone: any write made
// since the read began has a later change time than the file's now. A
// modification time after that too (a file touched into the future, a copy
// from a machine whose clock runs ahead) is not trusted either: such a file
// is read at every look-up.
bool settled_for(const account_file_version &version, long long read_began_ns) {
  constexpr long long second = 1000000000LL;
  const bool coarse = version.changed_ns % second == 0 && version.modified_ns % second == 0;
  const auto window = coarse ? account_index::coarse_settle_window : account_index::settle_window;
  const long long latest = std::max(version.changed_ns, version.modified_ns);
  return latest < read_began_ns - std::chrono::nanoseconds(window).count();
}

}  // namespace

std::shared_ptr<const account_index::snapshot> account_index::current() const {
  std::shared_lock<std::shared_mutex> guard(current_lock_);
  return current_;
}

int account_index::refresh(clock_type::time_point arrived, std::shared_ptr<const snapshot> *out) {
  account_file_version now;
  const int exists = account_file_version_of(path_, &now);
  std::shared_ptr<const snapshot> held = current();
  // Another look-up may have read the file while this one waited: a read
  // that began after this look-up did saw every write made before it.
  if (exists == 1 && held && held->version == now && (held->settled || held->read_began >= arrived)) {
    *out = std::move(held);
    return 1;
  }
  auto made = std::make_shared<snapshot>();
  made->read_began = clock_type::now();
  const long long began_ns = wall_clock_ns();
  const int read = account_file_read(path_, made->text, &made->version);
  if (read != 1) {
    const int error = errno;
    std::unique_lock<std::shared_mutex> guard(current_lock_);
    current_.reset();
    errno = error;
    return read;
  }
  made->settled = settled_for(made->version, began_ns);
  const std::string_view text = made->text;
  made->entries.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  account_file_each_entry(text, [&](std::string_view name, const account_entry &entry) {
    made->entries.emplace(name, entry);  // the first line of a name wins
  });
  {
    std::unique_lock<std::shared_mutex> guard(current_lock_);
    current_ = made;
  }
  *out = std::move(made);
  return 1;
}

int account_index::find(std::string_view name, std::string *stored, account_file_version *version, bool *found) {
  const clock_type::time_point arrived = clock_type::now();
  std::shared_ptr<const snapshot> use = current();
  account_file_version now;
  if (!use || !use->settled || account_file_version_of(path_, &now) != 1 || !(use->version == now)) {
    std::lock_guard<std::mutex> reading(reload_lock_);
    const int read = refresh(arrived, &use);
    if (read != 1) return read;
  }
  *version = use->version;
  const auto entry = use->entries.find(name);
  *found = entry != use->entries.end();
  if (*found) stored->assign(account_entry_hash(use->text, entry->second));
  return 1;
}
