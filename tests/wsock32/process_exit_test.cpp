// A process may end while one of its threads still makes and closes
// sockets: the library's own records must outlive the static destructors
// that exit runs, or that thread meets a destroyed table.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "wsock_api.h"

namespace {

// Set only in the exiting child. The pause is registered before the library
// is loaded, so exit runs it after the library's own destructors: the
// thread then works on for a while in whatever they left.
bool pause_after_destructors = false;
const int pause_registered = std::atexit([] {
  if (pause_after_destructors) usleep(200 * 1000);
});

TEST(WsockProcessExit, SocketsMadeAndClosedWhileTheProcessExitsAreHarmless) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  ASSERT_EQ(pause_registered, 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    WSADATA data;
    if (ws.WSAStartup(0x0101, &data) != 0) _exit(2);
    std::thread([&ws] {
      for (;;) {
        SOCKET s = ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
        if (s != INVALID_SOCKET) ws.closesocket(s);
      }
    }).detach();
    usleep(50 * 1000);  // the thread is at work
    pause_after_destructors = true;
    std::exit(0);  // static destructors run while it goes on
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
