/*
 * Passes a process id and a socket together over another socket, and makes child processes joined
 * to their maker by a socket pair. child_fork keeps one end and gives the child the other;
 * child_confine, run in the child with the host pid that child_fork passed on, ties its life to
 * the host's.
 */
#include "host/accounts/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool child_handoff_send(int socket, int32_t pid, int channel) {
  iovec part{&pid, sizeof pid};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (pid > 0 && channel >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &channel, sizeof channel);
  }
  // MSG_NOSIGNAL makes a closed peer a false answer, not a SIGPIPE that could end the process.
  return ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof pid);
}

bool child_handoff_receive(int socket, int wait_ms, int32_t *pid, int *channel) {
  pollfd pfd{socket, POLLIN, 0};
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
  if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof got_pid)) return false;
  int received = -1;
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&received, CMSG_DATA(c), sizeof(int));
  // A pid and a descriptor count only together; a lone descriptor is closed here because the
  // caller never learns of it.
  if (got_pid <= 0 || received < 0) {
    if (received >= 0) ::close(received);
    return false;
  }
  *pid = got_pid;
  *channel = received;
  return true;
}

int child_fork(void (*child_main)(pid_t host, int channel, void *arg), void *arg, pid_t *pid) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  // Taken before the fork: a child asking for its parent later might already have another one.
  const pid_t host = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    child_main(host, ends[1], arg);
    _exit(0);  // child_main must not return; never run on as a second host
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return -1;
  }
  *pid = child;
  return ends[0];
}

int child_confine(pid_t host, const char *name, void (*forget)(), int channel) {
  if (forget) forget();
  prctl(PR_SET_NAME, name);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a host that dies after the prctl above; one gone earlier shows as
  // a changed parent.
  if (::getppid() != host) _exit(0);
  // Channel 7, say, is copied to 3 before everything from 4 up, 7 included, is closed.
  if (channel != 3) ::dup2(channel, 3);
  ::close_range(4, ~0u, 0);
  return 3;
}
