#include "host/accounts/account_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/file_replace.h"

namespace {

constexpr std::string_view temporary_infix = ".new.";
constexpr size_t temporary_letters = 6;  // the XXXXXX of mkostemp

// Reads everything from fd at its current offset onwards, straight into
// text (no large buffer on the stack: session threads have small stacks).
int read_all(int fd, std::string &text, size_t expected = 0) {
  text.clear();
  constexpr size_t chunk = 16384;
  // Room for the whole file and the read that finds its end: a large file
  // is read in a few calls and never copied as it grows.
  text.reserve(expected + chunk);
  for (;;) {
    const size_t used = text.size();
    text.resize(std::max(used + chunk, text.capacity()));
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    text.resize(used + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) return 1;
    if (n < 0 && errno != EINTR) return -1;
  }
}

std::atomic<unsigned long> reads_made{0};

long long nanoseconds(const timespec &t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

account_file_version version_from(const struct stat &st) {
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

std::string account_file_path(const char *base_dir) {
  std::string path(base_dir);
  if (path.empty() || path.back() != '/') path += '/';
  return path + "accounts";
}

int account_file_read(const std::string &path, std::string &text, account_file_version *version) {
  text.clear();
  // Never through a link: the account file is the host's own.
  // Nor a FIFO or device put under the name: opened without waiting, and
  // only a regular file is read.
  int fd = -1;
  struct stat st;
  if (const int error = file_open_at(AT_FDCWD, path.c_str(), O_RDONLY, &fd, &st)) {
    errno = error;
    return error == ENOENT ? 0 : -1;
  }
  reads_made.fetch_add(1, std::memory_order_relaxed);
  int result = S_ISREG(st.st_mode) ? 1 : -1;
  if (result != 1) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (result == 1 && version) *version = version_from(st);
  if (result == 1) result = read_all(fd, text, st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  ::close(fd);
  return result;
}

int account_file_version_of(const std::string &path, account_file_version *version) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  *version = version_from(st);
  return 1;
}

unsigned long account_file_read_count() { return reads_made.load(std::memory_order_relaxed); }

int account_file_read_fd(int fd, std::string &text) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
  return read_all(fd, text);
}

void account_file_each_entry(std::string_view text,
                             const std::function<void(std::string_view name, const account_entry &entry)> &each) {
  size_t line = 0;
  while (line < text.size()) {
    size_t end = text.find('\n', line);
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = text.substr(line, end - line);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    const size_t colon = content.find(':');
    if (colon != std::string_view::npos && content[0] != '#') {
      size_t hash_end = content.find(':', colon + 1);
      if (hash_end == std::string_view::npos) hash_end = content.size();
      each(content.substr(0, colon), account_entry{line + colon + 1, line + hash_end});
    }
    line = end + 1;
  }
}

bool account_file_find(std::string_view text, std::string_view name, account_entry *entry) {
  bool found = false;
  account_file_each_entry(text, [&](std::string_view line_name, const account_entry &line_entry) {
    if (found || line_name != name) return;
    *entry = line_entry;
    found = true;
  });
  return found;
}

std::string account_file_with_hash(std::string_view text, const account_entry &entry, std::string_view hash) {
  std::string result;
  result.reserve(text.size() + hash.size());
  result.append(text.substr(0, entry.hash_begin));
  result.append(hash);
  result.append(text.substr(entry.hash_end));
  return result;
}

std::string account_file_with_account(std::string_view text, std::string_view name, std::string_view hash) {
  std::string result(text);
  if (!result.empty() && result.back() != '\n') result += '\n';
  result.append(name);
  result += ':';
  result.append(hash);
  result += '\n';
  return result;
}

namespace {
std::atomic<bool> skipped_reported{false};

// A replace's failure as the reason the caller reports: what could not be
// done, to which file, and the errno text.
void set_replace_reason(const std::string &path, const std::string &temp, const file_replace_failure &failure,
                        const file_copy_spec &copy) {
  switch (failure.step) {
    case file_step_create: account_reason_set_errno("create a new copy of", path, failure.error); return;
    case file_step_inspect: account_reason_set_errno("inspect the new copy of", path, failure.error); return;
    case file_step_owner:
      account_reason_set(account_refusal::fault, "cannot keep the %s %u of %s: %s",
                         failure.owner_step_group ? "group" : "owner",
                         static_cast<unsigned>(failure.owner_step_group ? copy.group : copy.owner), path.c_str(),
                         std::strerror(failure.error));
      return;
    case file_step_mode: account_reason_set_errno("keep the mode of", path, failure.error); return;
    case file_step_attributes:
      if (failure.attribute.empty()) {
        account_reason_set_errno("list the extended attributes of", path, failure.error);
      } else {
        account_reason_set_errno(("keep the attribute " + failure.attribute + " of").c_str(), path, failure.error);
      }
      return;
    case file_step_sync: account_reason_set_errno("sync", temp, failure.error); return;
    case file_step_rename: account_reason_set_errno("rename the new copy over", path, failure.error); return;
    default: account_reason_set_errno("write", temp, failure.error); return;
  }
}
}  // namespace

int account_file_replace(const char *dir, const std::string &path, std::string_view text, mode_t mode, uid_t owner,
                         gid_t group, int attributes_from) {
  const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    account_reason_set_errno("create a new copy of", path, errno);
    return 0;
  }
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string prefix = name + std::string(temporary_infix);
  const file_copy_spec copy = {mode, owner, group, attributes_from};
  std::string temp;
  file_replace_failure failure;
  int error = file_temporary_write(dir_fd, prefix, copy, text.data(), text.size(), &temp, &failure);
  if (!failure.skipped_attribute.empty() && !skipped_reported.exchange(true))
    accounts_report("the attribute %s of %s is not kept when it is rewritten: %s", failure.skipped_attribute.c_str(),
                    path.c_str(), "the service may not set it");
  bool synced = false;
  if (!error) {
    error = file_temporary_commit(dir_fd, temp, name, &synced);
    if (error) {
      failure.step = file_step_rename;
      failure.error = error;
      file_temporary_discard(dir_fd, temp);
    }
  }
  ::close(dir_fd);
  if (error) {
    set_replace_reason(path, std::string(dir) + "/" + (temp.empty() ? prefix + "XXXXXX" : temp), failure, copy);
    return failure.step == file_step_rename && file_rename_blocked(error) ? account_file_rename_refused : 0;
  }
  // The rename is done and the new text is what every reader sees now; a
  // failed directory sync only means a crash might still bring the old file
  // back, which the caller is told apart from a failure.
  return synced ? 1 : 2;
}

std::string account_file_backup_path(const std::string &path) { return path + ".old"; }

int account_file_write_in_place(const char *dir, const std::string &path, int current_fd, std::string_view old_text,
                                std::string_view text) {
  struct stat current;
  if (::fstat(current_fd, &current) != 0) {
    account_reason_set_errno("inspect", path, errno);
    return 0;
  }
  const std::string backup = account_file_backup_path(path);
  // A FILE.old already there is the only copy of the text from before an
  // in-place write that was cut short (a crash): it is never overwritten.
  struct stat earlier;
  if (::lstat(backup.c_str(), &earlier) == 0) {
    account_reason_set(account_refusal::fault,
                       "%s exists: an earlier write of %s in place did not end; compare the two, then remove it",
                       backup.c_str(), path.c_str());
    return 0;
  }
  const int backed_up =
      account_file_replace(dir, backup, old_text, current.st_mode, current.st_uid, current.st_gid, current_fd);
  if (backed_up != 1 && backed_up != 2) return 0;
  // The file the writers' lock holds, and nothing else: never through a
  // link, never waiting on a FIFO put under the name.
  int fd = -1;
  struct stat opened;
  int open_error = file_open_at(AT_FDCWD, path.c_str(), O_RDWR, &fd, &opened);
  if (!open_error && (opened.st_dev != current.st_dev || opened.st_ino != current.st_ino)) open_error = ESTALE;
  if (open_error) {
    account_reason_set_errno("open for writing", path, open_error);
    if (fd >= 0) ::close(fd);
    ::unlink(backup.c_str());
    return 0;
  }
  // The new length reserved first, the old text written back on a failure
  // (file_write_in_place); FILE.old covers only a crash in between.
  int error = file_write_in_place(fd, text.data(), text.size());
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    std::string now;
    const bool restored = account_file_read(path, now) == 1 && now == old_text;
    if (restored) ::unlink(backup.c_str());
    account_reason_set(account_refusal::fault, "cannot write %s in place (%s): %s", path.c_str(),
                       restored ? "it is unchanged" : ("its earlier text is in " + backup).c_str(),
                       std::strerror(error));
    return 0;
  }
  ::unlink(backup.c_str());
  return 1;
}

bool account_file_is_temporary(std::string_view file_name, std::string_view name) {
  if (name.size() != file_name.size() + temporary_infix.size() + temporary_letters) return false;
  if (name.substr(0, file_name.size()) != file_name) return false;
  if (name.substr(file_name.size(), temporary_infix.size()) != temporary_infix) return false;
  for (const char c : name.substr(file_name.size() + temporary_infix.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

int account_file_remove_temporaries(const char *dir, std::string_view file_name, uid_t owner) {
  const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  DIR *listing = ::fdopendir(dir_fd);
  if (!listing) {
    ::close(dir_fd);
    return -1;
  }
  int removed = 0;
  while (const dirent *entry = ::readdir(listing)) {
    if (!account_file_is_temporary(file_name, entry->d_name)) continue;
    struct stat st;
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != owner) continue;  // not one this service made
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);  // closes dir_fd too
  return removed;
}
