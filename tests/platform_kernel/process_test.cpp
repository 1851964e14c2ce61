// ExitProcess and the process and thread identities.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

// Runs ExitProcess in a forked child and inspects what it leaves behind, then compares process and
// thread ids. The exit handler takes no arguments, so it finds the directory through this pointer,
// which must be set before the fork.
halvern_test::TempDir *exit_dir = nullptr;

void mark_atexit() {
  FILE *f = fopen((exit_dir->path() + "/atexit").c_str(), "w");
  if (f) fclose(f);
}

TEST(ExitProcess, FlushesStreamsSkipsExitHandlersAndKeepsLow8Bits) {
  halvern_test::TempDir dir;
  exit_dir = &dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit(mark_atexit);
    FILE *f = crt_fopen(dir.windows_file("out.txt").c_str(), "w");
    if (f) fputs("unflushed\n", f);
    // Does not return, so the child never reaches the parent's checks below.
    ExitProcess(983226);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 186);  // 983226 = 0xF00BA
  // Text mode turns the newline into "\r\n", and the text arrives although the child never closed
  // the stream.
  EXPECT_EQ(halvern_test::read_file(dir.file("out.txt")), "unflushed\r\n");
  EXPECT_NE(access(dir.file("atexit").c_str(), F_OK), 0);
}

TEST(Identity, ThreadAndProcessIds) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD main_id = GetCurrentThreadId();
  DWORD other_id = 0;
  std::thread([&] { other_id = GetCurrentThreadId(); }).join();
  EXPECT_NE(main_id, 0u);
  EXPECT_NE(other_id, 0u);
  EXPECT_NE(main_id, other_id);
  EXPECT_EQ(GetCurrentThreadId(), main_id);
}

}  // namespace
