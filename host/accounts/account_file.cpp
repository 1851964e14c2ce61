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

#include "host/accounts/account_file_attributes.h"
#include "host/accounts/account_reason.h"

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

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      return 0;
    }
  }
  return 1;
}

std::atomic<unsigned long> reads_made{0};

long long nanoseconds(const timespec &t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

account_file_version version_from(const struct stat &st) {
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

int sync_directory(const char *dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  reads_made.fetch_add(1, std::memory_order_relaxed);
  struct stat st;
  int result = ::fstat(fd, &st) == 0 ? 1 : -1;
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
// Gives fd the owner and group, changing only what differs, so that a file
// that already has them (made by its owner, in a directory whose group it
// takes) needs no fchown at all; under a system-call filter without the
// chown calls that is what lets the service replace its own files. An
// owner or group that cannot be given is a failure with its reason.
bool give_owner(int fd, const std::string &path, uid_t owner, gid_t group) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    account_reason_set_errno("inspect the new copy of", path, errno);
    return false;
  }
  if (st.st_uid == owner && st.st_gid == group) return true;
  const uid_t new_owner = st.st_uid == owner ? static_cast<uid_t>(-1) : owner;
  const gid_t new_group = st.st_gid == group ? static_cast<gid_t>(-1) : group;
  if (::fchown(fd, new_owner, new_group) == 0) return true;
  const int error = errno;
  account_reason_set(account_refusal::fault, "cannot keep the %s %u of %s: %s",
                     new_owner != static_cast<uid_t>(-1) ? "owner" : "group",
                     static_cast<unsigned>(new_owner != static_cast<uid_t>(-1) ? owner : group), path.c_str(),
                     std::strerror(error));
  return false;
}

// The steps of a replace up to the rename, each failure with its reason.
// Owner, group, mode and extended attributes come before any text: the
// copy is never readable by more than the file it replaces.
bool fill_temporary(int fd, const std::string &path, const std::string &temp, std::string_view text, mode_t mode,
                    uid_t owner, gid_t group, int attributes_from) {
  if (!give_owner(fd, path, owner, group)) return false;
  if (::fchmod(fd, mode & 07777) != 0) {
    account_reason_set_errno("keep the mode of", path, errno);
    return false;
  }
  if (attributes_from >= 0 && !account_file_copy_attributes(attributes_from, fd, path)) return false;
  if (!write_all(fd, text)) {
    account_reason_set_errno("write", temp, errno);
    return false;
  }
  if (::fsync(fd) != 0) {
    account_reason_set_errno("sync", temp, errno);
    return false;
  }
  return true;
}
}  // namespace

int account_file_replace(const char *dir, const std::string &path, std::string_view text, mode_t mode, uid_t owner,
                         gid_t group, int attributes_from) {
  std::string temp = path + std::string(temporary_infix) + std::string(temporary_letters, 'X');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    account_reason_set_errno("create a new copy of", path, errno);
    return 0;
  }
  bool ready = fill_temporary(fd, path, temp, text, mode, owner, group, attributes_from);
  if (::close(fd) != 0 && ready) {
    account_reason_set_errno("write", temp, errno);
    ready = false;
  }
  if (ready && ::rename(temp.c_str(), path.c_str()) != 0) {
    account_reason_set_errno("rename the new copy over", path, errno);
    ready = false;
  }
  if (!ready) {
    ::unlink(temp.c_str());
    return 0;
  }
  // The rename is done and the new text is what every reader sees now; a
  // failed directory sync only means a crash might still bring the old file
  // back, which the caller is told apart from a failure.
  return sync_directory(dir) ? 1 : 2;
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
  if (!account_file_replace(dir, backup, old_text, current.st_mode, current.st_uid, current.st_gid, current_fd))
    return 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != current.st_dev || opened.st_ino != current.st_ino) {
    account_reason_set_errno("open for writing", path, fd < 0 ? errno : ESTALE);
    if (fd >= 0) ::close(fd);
    ::unlink(backup.c_str());
    return 0;
  }
  // From the truncate on, a failure leaves the file short: the backup stays
  // for the administrator, and the reason names it.
  bool written = ::ftruncate(fd, 0) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0) written = false;
  if (!written) {
    account_reason_set(account_refusal::fault, "cannot write %s in place (its earlier text is in %s): %s", path.c_str(),
                       backup.c_str(), std::strerror(error));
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
