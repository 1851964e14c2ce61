/*
 * Keeps one descriptor of the base directory and judges the files in it by owner, write bits and,
 * at start, kind. base_dir_open sets that descriptor and must come first, since the other calls
 * resolve names relative to it; base_dir_not_served alone works from a path. refusal_of holds the
 * shared rule: an empty answer means accepted, and other text completes the message "refusing
 * NAME: it ...".
 */
#include "host/base_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_log.h"

namespace {

int dir_fd = -1;       // set once by base_dir_open, open for the life of the process
std::string dir_path;  // for messages

// The host's own entries that a check at start covers, each with the kind
// of file it must be; entries matching diag_pattern too (regular files).
// The configuration may also be root's: the host only reads it, and the
// PAM settings are taken from it only when the service user cannot write
// it (config/config_file.h).
struct own_entry {
  const char *name;
  mode_t kind;
  // Accepts uid 0 as owner besides the host's own user; the write bits are judged all the same.
  bool root_may_own = false;
};
const own_entry own_entries[] = {
    {".", S_IFDIR},          {"accounts", S_IFREG},         {"events.log", S_IFREG},
    {"HALVERN.INI", S_IFREG, true}, {"POPALIAS.HVN", S_IFREG},    {"halvern-host.ctl", S_IFSOCK},
    {base_dir_lock_name, S_IFREG}, {"spool", S_IFDIR},
};
constexpr const char diag_pattern[] = "diag*.log";

const char *kind_name(mode_t kind) {
  switch (kind) {
    case S_IFDIR: return "a directory";
    case S_IFSOCK: return "a socket";
    default: return "a regular file";
  }
}

std::string refusal_of(const struct stat &st, bool root_may_own = false) {
  char text[96];
  // Tested first: a link's own mode is usually 0777, which would otherwise be reported as writable
  // by others.
  if (S_ISLNK(st.st_mode)) return "is a symbolic link, which the host does not follow";
  if (st.st_uid != geteuid() && !(root_may_own && st.st_uid == 0)) {
    std::snprintf(text, sizeof text, "belongs to uid %u, not to uid %u that the host runs as",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    return text;
  }
  // Mode 0644 passes, 0664 is refused for its group, and 0666 for others, who are named when both
  // bits are set.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    std::snprintf(text, sizeof text, "is writable by %s (mode %04o)", (st.st_mode & S_IWOTH) ? "others" : "its group",
                  static_cast<unsigned>(st.st_mode & 07777));
    return text;
  }
  return "";
}

std::string display_name(const char *name) {
  return std::strcmp(name, ".") ? dir_path + "/" + name : "the base directory " + dir_path;
}

bool accept_entry(const char *name, mode_t kind, bool root_may_own = false) {
  struct stat st;
  // Examines the entry itself, never a link's target. An absent entry passes, as a new directory
  // need not hold them all.
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  std::string why = refusal_of(st, root_may_own);
  if (why.empty() && (st.st_mode & S_IFMT) != kind) why = std::string("is not ") + kind_name(kind);
  if (why.empty()) return true;
  host_log_error("refusing %s: it %s", display_name(name).c_str(), why.c_str());
  return false;
}

}  // namespace

bool base_dir_open(const std::string &path) {
  dir_path = path;
  dir_fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) {
    host_log_error("cannot open the base directory %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  bool accepted = true;
  // The call stands left of && so that every entry is checked and each refused one gets its
  // message, even after an earlier refusal.
  for (const own_entry &entry : own_entries) accepted = accept_entry(entry.name, entry.kind, entry.root_may_own) && accepted;
  // Diagnostic logs: the module opens them by name itself.
  if (DIR *listing = fdopendir(dup(dir_fd))) {
    while (const dirent *entry = readdir(listing))
      if (fnmatch(diag_pattern, entry->d_name, FNM_CASEFOLD) == 0) accepted = accept_entry(entry->d_name, S_IFREG) && accepted;
    // Closes only the duplicate that the listing was given; dir_fd itself must stay open for later
    // calls.
    closedir(listing);
  }
  return accepted;
}

int base_dir_open_file(const char *name, int flags, mode_t mode) {
  if (dir_fd < 0) {
    errno = EBADF;
    return -1;
  }
  const int fd = openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ELOOP) host_log_error("refusing %s: it is a symbolic link, which the host does not follow",
                                       display_name(name).c_str());
    return -1;
  }
  struct stat st;
  // Judged through the open descriptor, so the file checked is the one handed out even if the name
  // is replaced meanwhile. A file of root's is refused here unless the host runs as root.
  const std::string why = fstat(fd, &st) == 0 ? refusal_of(st) : std::string("cannot be examined");
  if (why.empty()) return fd;
  host_log_error("refusing %s: it %s", display_name(name).c_str(), why.c_str());
  close(fd);
  // Set last, because the message and close may change errno.
  errno = EPERM;
  return -1;
}

bool base_dir_remove_stale_socket(const char *name) {
  if (!accept_entry(name, S_IFSOCK)) return false;
  // ENOENT counts as success, since accept_entry also passes a name that is absent.
  return unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT;
}

namespace {
void report_served(const std::string &path) {
  host_log_error("another host is already serving %s (it holds %s); this one stops", path.c_str(), base_dir_lock_name);
}
}  // namespace

bool base_dir_not_served(const std::string &path) {
  const int fd = open((path + "/" + base_dir_lock_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  // Tried without waiting: EWOULDBLOCK means that another open of the file holds the lock.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
  close(fd);  // drops the probe's lock with it
  if (!free) report_served(path);
  return free;
}

bool base_dir_lock() {
  // Needs base_dir_open first. A new file gets mode 0600, which passes the check on write bits at
  // the next start.
  const int fd = base_dir_open_file(base_dir_lock_name, O_RDWR | O_CREAT, 0600);
  if (fd < 0) {
    host_log_error("cannot open the lock file %s/%s: %s", dir_path.c_str(), base_dir_lock_name, std::strerror(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // held until the process ends: fd stays open
  // Saved before close, which may change errno; it chooses the message below.
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK)
    report_served(dir_path);
  else
    host_log_error("cannot lock %s/%s: %s", dir_path.c_str(), base_dir_lock_name, std::strerror(error));
  return false;
}
