/*
 * The parent blocks in waitpid until its forked child has run the body.
 */
#include "child_process.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace runtime_test {

int run_in_child(const std::function<int()> &body) {
  // Buffered text left here would be copied by fork and printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace runtime_test
