/*
 * Takes a process from root to an unprivileged user. A lookup by name or by a path's owner fills a
 * host_service_user, whose ids the drop then takes on. Ports are bound before the drop, because it
 * insists that no capability is left afterwards. Their sockets stay open, and their descriptor
 * numbers travel on in an environment variable.
 */
#include "host/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_log.h"
#include "host/listen_check.h"
#include "host/service_status.h"

namespace {

// True when the process holds no capability at all, in effect or
// permitted (so none can be raised again either).
bool holds_no_capability() {
  // Version 3 splits each capability set over two 32-bit words, so both are checked; pid 0 means
  // the caller. A failed query counts as holding some.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const auto &word : data)
    if (word.effective || word.permitted) return false;
  return true;
}

// The saved ids matter as much as the others, since a process may switch back to them.
bool is_exactly(const host_service_user &user) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0) return false;
  return ruid == user.uid && euid == user.uid && suid == user.uid && rgid == user.gid && egid == user.gid &&
         sgid == user.gid;
}

}  // namespace

bool host_service_user_find(const char *name, host_service_user *user) {
  // The strings of the entry found point into this buffer, so the name is copied out before it
  // goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  const int rc = getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
  // An unknown name gives rc 0 with no entry; otherwise rc is itself the error number, and errno
  // isn't used.
  if (rc != 0 || !found) {
    host_log_error("no user %s to serve as%s%s", name, rc ? ": " : "", rc ? std::strerror(rc) : "");
    return false;
  }
  if (found->pw_uid == 0) {
    host_log_error("--user %s is root: name an unprivileged user to serve as", name);
    return false;
  }
  user->name = found->pw_name;
  user->uid = found->pw_uid;
  user->gid = found->pw_gid;
  return true;
}

bool host_hold_listener(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    // Saved first, because the logging and close that follow may change errno.
    const int error = errno;
    const std::string why = listen_check_failure_text("port", static_cast<unsigned>(port), error);
    host_log_error("%s", why.c_str());
    service_status_failed(why);
    if (fd >= 0) close(fd);
    return false;
  }
  // The environment is set before the module and its threads exist.
  // Each held port adds its socket to the list.
  std::string list = std::to_string(fd);
  // With "5" already held and a new descriptor 6, the list becomes "5,6".
  if (const char *held = std::getenv("WSOCK32_LISTEN_FDS"); held && *held) list = std::string(held) + "," + list;
  if (setenv("WSOCK32_LISTEN_FDS", list.c_str(), 1) != 0) {
    host_log_error("cannot hand the socket of port %d on: %s", port, std::strerror(errno));
    close(fd);
    return false;
  }
  return true;
}

bool host_drop_privileges(const host_service_user &user) {
  // The order matters: once the user id is given up, the process may no longer change its groups.
  // After that, the attempts to return to id 0 are expected to fail, and one that succeeds makes
  // the drop fail.
  if (initgroups(user.name.c_str(), user.gid) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
      setresuid(user.uid, user.uid, user.uid) != 0) {
    host_log_error("cannot become user %s: %s", user.name.c_str(), std::strerror(errno));
    return false;
  }
  // Root must be gone for good: no way back to uid or gid 0, and no
  // capability left to bind, read or override anything.
  if (!is_exactly(user) || setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0 || !holds_no_capability()) {
    host_log_error("could not give up root for user %s", user.name.c_str());
    return false;
  }
  return true;
}

int host_owner_of(const std::string &path, host_service_user *user) {
  struct stat status {};
  // stat follows symbolic links, so the owner is that of the target. The user is left unfilled
  // here and on failure below.
  if (stat(path.c_str(), &status) != 0 || status.st_uid == 0) return 0;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  if (getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    host_log_error("%s belongs to uid %u, which has no user name", path.c_str(), static_cast<unsigned>(status.st_uid));
    return -1;
  }
  user->name = found->pw_name;
  user->uid = found->pw_uid;
  user->gid = found->pw_gid;
  return 1;
}
