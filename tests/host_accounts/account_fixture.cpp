/*
 * Makes password hashes for account files and runs scenarios in forked children. A child reports
 * through its exit status. A body can call private_tmpfs_at first, so its namespaces and mount end
 * with the child.
 */
#include "host_accounts/account_fixture.h"

#include <crypt.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <gtest/gtest.h>

#include "host/accounts/hashing/password_hash.h"

namespace halvern_test {

std::string hash_of(const char *password) {
  std::string hash;
  EXPECT_TRUE(password_hash_new(password, hash));
  return hash;
}

std::string crypt_text(const char *password, const char *prefix, unsigned long count) {
  const char salt[16] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefix, count, salt, sizeof salt, setting, sizeof setting)) return "*";
  crypt_data data{};
  const char *made = crypt_rn(password, setting, &data, sizeof data);
  // Failure may show as null or as a text starting with '*'; both become "*".
  return made && made[0] != '*' ? made : "*";
}

int run_in_child(const std::function<int()> &body) {
  // Unflushed output would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
bool write_proc(const char *file, const std::string &text) {
  const int fd = open(file, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}
}  // namespace

bool private_tmpfs_at(const std::string &dir, int size_kib) {
  // Read before unshare: in a new user namespace without a map, getuid answers the overflow id.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel refuses an unprivileged gid_map write until setgroups is denied, so this order
    // matters.
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Without this, a shared root would pass the tmpfs mount on to the parent namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(size_kib) + "k,mode=0700";
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace halvern_test
