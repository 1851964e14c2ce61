/*
 * Tries before serving what the back end will need later, and turns the first problem met into a
 * verdict and a sentence. When accounts_file_path_of gives accounts_start_check a path,
 * check_account_file opens that file and then asks change_problem and lock_problem, in that order,
 * whether it could be replaced; an empty string from either means no problem. Without a path, the
 * kind of the back-end name picks the PAM checks or a plain reachable call.
 */
#include "host/accounts/accounts_start_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/accounts/account_file_lock.h"
#include "host/accounts/account_reason.h"

namespace {

// The directory part of path, as text: "accounts" gives ".", "/accounts" gives "/", and
// "/srv/a/accounts" gives "/srv/a".
std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errno_words(const char *what, const std::string &path, int error) {
  return std::string("cannot ") + what + " " + path + ": " + std::strerror(error);
}

// Whether a new file beside path can be given group gid, tried on a
// temporary file of the name a replace uses (removed at once): 0, or the
// errno. A group this user is not in, or a system-call filter without
// fchown, makes every change fail; better said at start.
int probe_group(const std::string &path, gid_t gid) {
  std::string temp = path + ".new.XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // A uid of -1 leaves the owner alone, so only the group is tried; errno is copied before close
  // and unlink can overwrite it.
  const int error = fchown(fd, static_cast<uid_t>(-1), gid) == 0 ? 0 : errno;
  close(fd);
  unlink(temp.c_str());
  return error;
}

// Whether a change can replace the file at path, whose status is st:
// empty when it can, else why not.
std::string change_problem(const std::string &path, const struct stat &st) {
  const std::string dir = directory_of(path);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno_words("write in the directory", dir, errno) + " (a change puts a new copy of " + path + " there)";
  if (geteuid() == 0) return {};  // root can give every owner and group
  // A new copy belongs to the process that makes it, and without root's rights it cannot be given
  // away: a copy made by uid 990 could not keep a file's owner of uid 0.
  if (st.st_uid != geteuid())
    return path + " belongs to uid " + std::to_string(st.st_uid) + ", and a change by uid " +
           std::to_string(geteuid()) + " could not keep that owner: make the file the service user's";
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0) return errno_words("inspect", dir, errno);
  // A set-group-ID directory hands its own group to new files. With directory group 50 and process
  // group 100, a file of group 50 passes without a probe; without that bit a new copy gets 100,
  // and the probe must show that 50 can be given.
  const gid_t made_with = (dir_st.st_mode & S_ISGID) ? dir_st.st_gid : getegid();
  if (st.st_gid == made_with) return {};
  if (const int error = probe_group(path, st.st_gid))
    return "a change could not keep the group " + std::to_string(st.st_gid) + " of " + path + ": " +
           std::strerror(error) + " (make " + dir + " set-group-ID with that group, or allow fchown)";
  return {};
}

// Whether the writers' lock beside path can be taken: empty when it can
// (or does not exist yet: the first change makes it), else why not. A lock
// file left with another owner refuses every change.
std::string lock_problem(const std::string &path) {
  const std::string lock = account_file_lock_path(path);
  // There is no O_CREAT, so checking makes no lock file; O_NOFOLLOW turns a link at that name into
  // a problem.
  const int fd = open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return {};
  }
  if (errno == ENOENT) return {};
  return errno_words("open the writers' lock", lock, errno) + " (hand it over with " + path + ")";
}

accounts_start_verdict check_account_file(const std::string &path, bool missing_stops, std::string *message) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // With no file yet only the directory matters, because the first change creates the file there;
  // a passwd-file sets missing_stops and goes on to the read error below.
  if (fd < 0 && errno == ENOENT && !missing_stops) {
    const std::string dir = directory_of(path);
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      *message = errno_words("write in the directory", dir, errno);
      return accounts_start_verdict::stop;
    }
    *message = "no accounts yet: " + path + " does not exist (\"halvern-host passwd\" makes it)";
    return accounts_start_verdict::warning;
  }
  if (fd < 0) {
    *message = errno_words("read", path, errno);
    return accounts_start_verdict::stop;
  }
  struct stat st;
  const int status_error = fstat(fd, &st) == 0 ? 0 : errno;
  char byte;
  // Opening can succeed where reading fails, as with a directory, so one byte is read. An empty
  // file gives 0, which is no error; errno is saved before close.
  const int read_error = status_error == 0 && read(fd, &byte, 1) < 0 ? errno : 0;
  close(fd);
  if (status_error || read_error) {
    *message = errno_words("read", path, status_error ? status_error : read_error);
    return accounts_start_verdict::stop;
  }
  if (!S_ISREG(st.st_mode)) {
    *message = path + " is not a regular file";
    return accounts_start_verdict::stop;
  }
  *message = change_problem(path, st);
  if (message->empty()) *message = lock_problem(path);
  if (!message->empty()) return accounts_start_verdict::stop;
  // Only a warning, because look-ups need no more than reading; the file back end refuses a change
  // when this bit is off, even for root.
  if (!(st.st_mode & S_IWUSR)) {
    *message = path + " has no write permission for its owner: logins work, every change is refused";
    return accounts_start_verdict::warning;
  }
  return accounts_start_verdict::ready;
}

accounts_start_verdict check_pam_service(const std::string &service, account_backend &backend,
                                         std::string *message) {
  // The name is appended to a directory path below, so one with a slash, or "..", could point
  // outside that directory.
  if (service.empty() || service.find('/') != std::string::npos || service == "." || service == "..") {
    *message = "'" + service + "' is not a PAM service name";
    return accounts_start_verdict::stop;
  }
  const std::string file = "/etc/pam.d/" + service;
  struct stat st;
  if (stat(file.c_str(), &st) != 0 && stat(("/usr/lib/pam.d/" + service).c_str(), &st) != 0) {
    *message = "no PAM service file " + file + ": " + std::strerror(ENOENT);
    return accounts_start_verdict::stop;
  }
  if (backend.reachable() != 1) {
    *message = "the PAM monitor does not answer: " + account_reason_words(account_reason_current());
    return accounts_start_verdict::stop;
  }
  return accounts_start_verdict::ready;
}

}  // namespace

accounts_start_verdict accounts_start_check(const accounts_config &config, account_backend &backend,
                                            std::string *message) {
  message->clear();
  const std::string_view name = config.backend_name;
  const std::string_view kind = name.substr(0, name.find(':'));
  const std::string file = accounts_file_path_of(config);
  if (!file.empty()) return check_account_file(file, kind == "passwd-file", message);
  if (kind == "pam") return check_pam_service(std::string(name.substr(name.find(':') + 1)), backend, message);
  if (kind == "postgresql" || kind == "ldap") {
    // Cleared first so that the message cannot repeat a reason left by an earlier call.
    account_reason_clear();
    if (backend.reachable() == 1) return accounts_start_verdict::ready;
    *message = std::string(kind == "ldap" ? "the directory" : "the database") +
               " does not answer: " + account_reason_words(account_reason_current());
    return accounts_start_verdict::stop;
  }
  return accounts_start_verdict::ready;
}
