#include "host/accounts/hashing/hash_spawner.h"

#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

int requests = -1;  // the host's end of the spawner's channel; -1: no spawner

// Sends pid and, when pid > 0, the descriptor channel with it.
bool send_answer(int to, int32_t pid, int channel) {
  iovec part{&pid, sizeof pid};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (pid > 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &channel, sizeof(int));
  }
  return ::sendmsg(to, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof pid);
}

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
  if (forget) forget();
  prctl(PR_SET_NAME, "halvern-spawner");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) _exit(0);
  if (from != 3) {
    ::dup2(from, 3);
    from = 3;
  }
  ::close_range(4, ~0u, 0);
  for (;;) {
    char request = 0;
    const ssize_t got = ::recv(from, &request, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(0);  // the host has ended
    int host_end = -1;
    const int32_t pid = spawn_one(from, host, serve, &host_end);
    const bool sent = send_answer(from, pid, host_end);
    if (host_end >= 0) ::close(host_end);
    if (!sent) _exit(0);
  }
}

// Receives the spawner's answer within wait_ms.
bool receive_answer(int from, int *channel, pid_t *pid, int wait_ms) {
  pollfd pfd{from, POLLIN, 0};
  int ready;
  do ready = ::poll(&pfd, 1, wait_ms);
  while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  int32_t got_pid = -1;
  iovec part{&got_pid, sizeof got_pid};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(from, &message, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof got_pid)) return false;
  int received = -1;
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&received, CMSG_DATA(c), sizeof(int));
  if (got_pid <= 0 || received < 0) {
    if (received >= 0) ::close(received);
    return false;
  }
  *channel = received;
  *pid = got_pid;
  return true;
}

}  // namespace

bool hash_spawner_start(void (*forget)(), void (*serve)(pid_t host, int channel)) {
  if (requests >= 0) return false;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const pid_t host = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    run_spawner(host, ends[1], forget, serve);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return false;
  }
  requests = ends[0];
  return true;
}

bool hash_spawner_spawn(int *channel, pid_t *pid, int wait_ms) {
  if (requests < 0) return false;
  const char request = 'N';
  if (::send(requests, &request, 1, MSG_NOSIGNAL) == 1 && receive_answer(requests, channel, pid, wait_ms)) return true;
  // A spawner that does not answer is asked nothing more: a late answer
  // would be taken for the next request's.
  ::close(requests);
  requests = -1;
  return false;
}
