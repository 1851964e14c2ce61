#include "host/accounts/pam/pam_helper.h"

#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/accounts/pam/pam_messages.h"

namespace {

// What the conversation answers: the current password to the prompts of
// pam_authenticate and to a prompt that asks for the current or old one,
// the new password to every other prompt of pam_chauthtok.
struct conversation_answers {
  const char *current = "";
  const char *new_password = "";
  bool changing = false;
};

bool asks_for_current(const char *prompt) {
  return prompt && (strcasestr(prompt, "current") || strcasestr(prompt, "old"));
}

int converse(int count, const pam_message **messages, pam_response **responses, void *data) {
  const auto *answers = static_cast<const conversation_answers *>(data);
  auto *replies = static_cast<pam_response *>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON) continue;  // information only
    const char *answer =
        answers->changing && !asks_for_current(messages[i]->msg) ? answers->new_password : answers->current;
    replies[i].resp = strdup(answer);
    if (!replies[i].resp) {
      for (int k = 0; k < i; ++k) free(replies[k].resp);
      free(replies);
      return PAM_BUF_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// Logged in: authenticated, and the account is usable (an expired password
// still lets the user change it, which is what the service is for).
int authenticate(pam_handle_t *pam) {
  const int auth = pam_authenticate(pam, PAM_DISALLOW_NULL_AUTHTOK);
  if (auth == PAM_USER_UNKNOWN) return pam_result_unknown;
  if (auth != PAM_SUCCESS) return pam_result_refused;
  const int account = pam_acct_mgmt(pam, PAM_DISALLOW_NULL_AUTHTOK);
  return account == PAM_SUCCESS || account == PAM_NEW_AUTHTOK_REQD ? pam_result_ok : pam_result_refused;
}

int run_pam(const char *service, const pam_request &request) {
  if (request.operation == pam_op_ping) return pam_result_ok;
  if (request.operation == pam_op_lookup) return getpwnam(request.name) ? pam_result_ok : pam_result_unknown;
  conversation_answers answers;
  const pam_conv conversation{converse, &answers};
  pam_handle_t *pam = nullptr;
  if (pam_start(service, request.name, &conversation, &pam) != PAM_SUCCESS) return pam_result_failed;
  int result = pam_result_failed;
  switch (request.operation) {
    case pam_op_check:
      answers.current = request.text1;
      result = authenticate(pam);
      break;
    case pam_op_change:
      answers.current = request.text1;
      result = authenticate(pam);
      if (result != pam_result_ok) break;
      answers.new_password = request.text2;
      answers.changing = true;
      result = pam_chauthtok(pam, 0) == PAM_SUCCESS ? pam_result_ok : pam_result_refused;
      break;
    case pam_op_set:
      if (!getpwnam(request.name)) {
        result = pam_result_unknown;
        break;
      }
      answers.new_password = request.text1;
      answers.changing = true;
      result = pam_chauthtok(pam, 0) == PAM_SUCCESS ? pam_result_ok : pam_result_refused;
      break;
  }
  pam_end(pam, PAM_SUCCESS);
  return result;
}

// Checks and terminates the texts of a request as it came off the wire.
bool well_formed(pam_request &request) {
  if (request.operation < pam_op_lookup || request.operation > pam_op_ping) return false;
  if (request.lengths[0] >= sizeof request.name || request.lengths[1] >= pam_text_max ||
      request.lengths[2] >= pam_text_max)
    return false;
  request.name[request.lengths[0]] = '\0';
  request.text1[request.lengths[1]] = '\0';
  request.text2[request.lengths[2]] = '\0';
  return strlen(request.name) == request.lengths[0] && strlen(request.text1) == request.lengths[1] &&
         strlen(request.text2) == request.lengths[2];
}

[[noreturn]] void helper_loop(int channel, const char *service) {
  prctl(PR_SET_NAME, "halvern-pam");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    pam_request request;
    const ssize_t n = recv(channel, &request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof request)) _exit(0);  // the host closed (or spoke nonsense)
    pam_reply reply{pam_result_failed};
    if (well_formed(request)) reply.result = run_pam(service, request);
    explicit_bzero(&request, sizeof request);
    if (send(channel, &reply, sizeof reply, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof reply)) _exit(0);
  }
}

bool send_channel(int monitor, int fd, int pid) {
  pam_spawn_reply reply{pid};
  iovec data{&reply, sizeof reply};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  return sendmsg(monitor, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
}

[[noreturn]] void monitor_loop(int channel, const std::string &service) {
  prctl(PR_SET_NAME, "halvern-pammon");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGCHLD, SIG_DFL);
  // The host blocks its stop signals for a signal descriptor; here they
  // keep their default effect.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    char request = 0;
    pollfd pfd{channel, POLLIN, 0};
    if (poll(&pfd, 1, 1000) == 0) continue;  // wake up now and then to reap helpers
    const ssize_t n = recv(channel, &request, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) _exit(0);  // the host is gone
    if (request != pam_spawn_request) continue;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      send_channel(channel, -1, 0);
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      close(channel);
      helper_loop(ends[1], service.c_str());
    }
    close(ends[1]);
    send_channel(channel, pid > 0 ? ends[0] : -1, pid > 0 ? pid : 0);
    close(ends[0]);
  }
}

}  // namespace

int pam_monitor_start(const char *service) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const std::string name(service);
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (pid == 0) {
    // Nothing of the host but the channel: no listening socket, log or
    // terminal stays open in the privileged process.
    if (dup2(ends[1], 3) != 3) _exit(1);
    close_range(4, ~0u, 0);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (devnull > 3) close(devnull);
    }
    monitor_loop(3, name);
  }
  close(ends[1]);
  return ends[0];
}

int pam_monitor_spawn(int monitor_fd, int wait_ms, int *pid) {
  if (send(monitor_fd, &pam_spawn_request, 1, MSG_NOSIGNAL) != 1) return -1;
  pollfd pfd{monitor_fd, POLLIN, 0};
  if (poll(&pfd, 1, wait_ms) != 1) return -1;
  pam_spawn_reply reply{};
  iovec data{&reply, sizeof reply};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(monitor_fd, &message, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof reply)) return -1;
  const cmsghdr *header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_type != SCM_RIGHTS || reply.pid <= 0) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  *pid = reply.pid;
  return fd;
}
