/*
 * Gives the calling process a throwaway /etc by bind-mounting an edited copy over the real one,
 * then manages accounts with the system's own useradd and chpasswd. Those commands change whatever
 * /etc the process sees, so pam_private_etc must succeed first.
 */
#include "host_accounts/pam_fixture.h"

#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace halvern_test {

bool pam_private_etc(const std::string &dir) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // A new namespace inherits shared propagation, so without this the bind mount below could spread
  // to the machine's own /etc.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string copy = dir + "/etc";
  if (std::system(("cp -a /etc " + copy).c_str()) != 0) return false;
  const std::string unix_stack =
      "account required pam_unix.so\n"
      "password requisite pam_unix.so obscure yescrypt\n";
  // The access file is written into the copy but named by its /etc path, which leads there once
  // the mount is made.
  if (!write_file(copy + "/pam.d/" + pam_test_service, "auth required pam_unix.so\n" + unix_stack) ||
      !write_file(copy + "/security/halvern-test-access.conf", std::string("-:ALL:") + pam_test_refused_address + "\n") ||
      !write_file(copy + "/pam.d/" + pam_test_rhost_service,
                  "auth requisite pam_access.so accessfile=/etc/security/halvern-test-access.conf\n"
                  "auth required pam_unix.so\n" +
                      unix_stack) ||
      !write_file(copy + "/pam.d/" + pam_test_slow_service,
                  "auth required pam_exec.so quiet /bin/sleep " + std::to_string(pam_test_slow_seconds) +
                      "\nauth required pam_unix.so\n" + unix_stack))
    return false;
  return mount(copy.c_str(), "/etc", nullptr, MS_BIND, nullptr) == 0;
}

bool pam_add_user(const std::string &name, long uid) {
  // -o permits a uid already taken: 0 gives " -o -u 0", a second name for root.
  const std::string with_uid = uid >= 0 ? " -o -u " + std::to_string(uid) : "";
  return std::system(("useradd -M -N -s /usr/sbin/nologin" + with_uid + " " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool pam_set_system_password(const std::string &name, const std::string &password) {
  FILE *in = popen("chpasswd >/dev/null 2>&1", "w");
  if (!in) return false;
  fprintf(in, "%s:%s\n", name.c_str(), password.c_str());
  // pclose flushes the line, waits for chpasswd and returns its status.
  return pclose(in) == 0;
}

}  // namespace halvern_test
