#include "host/accounts/hashing/hash_spawner.h"

#include <signal.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/accounts/child_process.h"

namespace {

int requests = -1;  // the host's end of the spawner's channel; -1: no spawner

// In the spawner: one new process, a child of the host. Its pid, or -1.
int32_t spawn_one(int from, pid_t host, void (*serve)(pid_t, int), int *host_end) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  // Like fork, but the host is the new process's parent.
  const long pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::close(from);
    ::close(ends[0]);
    serve(host, ends[1]);
    _exit(0);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return -1;
  }
  *host_end = ends[0];
  return static_cast<int32_t>(pid);
}

[[noreturn]] void run_spawner(pid_t host, int from, void (*forget)(), void (*serve)(pid_t, int)) {
  from = child_confine(host, "halvern-spawner", forget, from);
  for (;;) {
    char request = 0;
    const ssize_t got = ::recv(from, &request, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(0);  // the host has ended
    int host_end = -1;
    const int32_t pid = spawn_one(from, host, serve, &host_end);
    const bool sent = child_handoff_send(from, pid, host_end);
    if (host_end >= 0) ::close(host_end);
    if (!sent) _exit(0);
  }
}

// The spawner's answer within wait_ms.
bool receive(int *channel, pid_t *pid, int wait_ms) {
  int32_t got = -1;
  if (!child_handoff_receive(requests, wait_ms, &got, channel)) return false;
  *pid = static_cast<pid_t>(got);
  return true;
}

}  // namespace

bool hash_spawner_start(void (*forget)(), void (*serve)(pid_t host, int channel)) {
  if (requests >= 0) return false;
  struct start {
    void (*forget)();
    void (*serve)(pid_t, int);
  } what{forget, serve};
  pid_t pid = 0;
  requests = child_fork(
      [](pid_t host, int channel, void *arg) {
        const start &w = *static_cast<const start *>(arg);
        run_spawner(host, channel, w.forget, w.serve);
      },
      &what, &pid);
  return requests >= 0;
}

bool hash_spawner_spawn(int *channel, pid_t *pid, int wait_ms) {
  if (requests < 0) return false;
  const char request = 'N';
  if (::send(requests, &request, 1, MSG_NOSIGNAL) == 1 && receive(channel, pid, wait_ms)) return true;
  // A spawner that does not answer is asked nothing more: a late answer
  // would be taken for the next request's.
  ::close(requests);
  requests = -1;
  return false;
}
