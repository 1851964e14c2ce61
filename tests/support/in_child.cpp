/*
 * Runs a test body in a forked child and turns its exit status into a result of the parent's test.
 * The child leaves with 0 for success, 1 for failed expectations, 3 or 4 when its setup failed;
 * the parent polls until the deadline, then kills and reaps it.
 */
#include "support/in_child.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

namespace halvern_test {

namespace {
constexpr uid_t nobody = 65534;
}

void in_child(const child_options &options, const std::function<void()> &body) {
  // Text still buffered at the fork would be held by both processes and printed twice.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (options.private_mounts &&
        (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
      _exit(4);
    // This follows the mount step and ends with setuid, because each step before it needs the root
    // rights that setuid gives up.
    if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the child did not end within " << options.seconds << " s: it hung";
    return;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the part run in a child failed (status " << status
                                                             << ")";
}

}  // namespace halvern_test
