#include "dialogs/fedit_fixture.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fedit_test {

namespace {
constexpr uid_t nobody = 65534;
}

void as_ordinary_user(const std::function<void()> &body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the part run as nobody failed (status " << status
                                                             << ")";
}

}  // namespace fedit_test
