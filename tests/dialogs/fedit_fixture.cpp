/*
 * Runs a test body without root's rights when the process has them, and mounts a size-limited
 * tmpfs that a test can fill.
 */
#include "dialogs/fedit_fixture.h"

#include <sys/mount.h>
#include <unistd.h>

namespace fedit_test {

void as_ordinary_user(const std::function<void()> &body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  in_child({.as_nobody = true}, body);
}

bool small_file_system(const std::string &dir, size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  return mount("halvern-test", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace fedit_test
