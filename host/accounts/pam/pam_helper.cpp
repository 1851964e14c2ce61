#include "host/accounts/pam/pam_helper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/accounts/child_process.h"
#include "host/accounts/pam/pam_messages.h"
#include "platform/posix/fd_io.h"

namespace {

// The monitor's attempt table, made before its first helper is forked and
// shared by all of them.
pam_attempt_table *attempt_table = nullptr;

// What the conversation answers, by the order and style of the prompts and
// never by their words, which a translated PAM says in its own language: a
// prompt that echoes gets the account's name; a hidden one gets the
// current password during pam_authenticate, and during pam_chauthtok the
// current password first (when the change is made with it, the modules ask
// for it before the new one) and the new password to every later one (the
// new one and its repetition). What PAM says in its error and information
// messages is kept in note.
struct conversation_answers {
  const char *name = "";
  const char *current = "";
  const char *new_password = "";
  bool changing = false;
  bool current_due = false;  // the next hidden prompt of the change asks for the current password
  std::string note;
};

const char *answer_to(conversation_answers *answers, int style) {
  if (style == PAM_PROMPT_ECHO_ON) return answers->name;
  if (!answers->changing) return answers->current;
  if (!answers->current_due) return answers->new_password;
  answers->current_due = false;
  return answers->current;
}

// Every occurrence of secret in text replaced by "***".
void hide(std::string &text, const char *secret) {
  const size_t length = secret ? std::strlen(secret) : 0;
  if (!length) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, length, "***");
}

// Adds one PAM message to the note: without the request's passwords, with
// anything but printable ASCII as '?', and within the reply's bound.
void note_add(conversation_answers *answers, const char *message) {
  if (!message || !message[0]) return;
  std::string text(message);
  hide(text, answers->current);
  hide(text, answers->new_password);
  for (char &c : text)
    if (c < 0x20 || c > 0x7e) c = '?';
  std::string &note = answers->note;
  if (!note.empty()) note += " / ";
  note += text;
  if (note.size() > pam_note_max - 1u) note.resize(pam_note_max - 1u);
  explicit_bzero(text.data(), text.size());
}

int converse(int count, const pam_message **messages, pam_response **responses, void *data) {
  auto *answers = static_cast<conversation_answers *>(data);
  auto *replies = static_cast<pam_response *>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style == PAM_ERROR_MSG || style == PAM_TEXT_INFO) note_add(answers, messages[i]->msg);
    if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON) continue;
    replies[i].resp = strdup(answer_to(answers, style));
    if (!replies[i].resp) {
      for (int k = 0; k < i; ++k) free(replies[k].resp);
      free(replies);
      return PAM_BUF_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// PAM's own delay after a failure (pam_unix's two seconds) is replaced by
// the helper's fixed one, which an early refusal gets as well.
void no_fail_delay(int, unsigned, void *) {}

// The uid of account name when it is one this helper may act on: found
// under exactly that name, not uid 0, inside the range.
bool account_in_range(const char *name, const pam_monitor_settings &settings, uid_t *uid) {
  passwd entry{};
  passwd *found = nullptr;
  char buffer[16384];
  if (getpwnam_r(name, &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  const uid_t first = settings.first_uid ? settings.first_uid : 1;
  if (std::strcmp(found->pw_name, name) != 0 || found->pw_uid == 0 || found->pw_uid < first ||
      found->pw_uid > settings.last_uid)
    return false;
  *uid = found->pw_uid;
  return true;
}

// PAM_RHOST: the session's address as dotted text, when known.
void set_remote_host(pam_handle_t *pam, uint32_t address) {
  if (address == 0) return;
  in_addr in{address};
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &in, text, sizeof text)) pam_set_item(pam, PAM_RHOST, text);
}

// Logged in: authenticated as exactly the account asked for, and the
// account is usable (an expired password still lets the user change it,
// which is what the service is for).
int authenticate(pam_handle_t *pam, const char *name) {
  if (pam_authenticate(pam, PAM_DISALLOW_NULL_AUTHTOK) != PAM_SUCCESS) return pam_result_refused;
  const void *user = nullptr;
  if (pam_get_item(pam, PAM_USER, &user) != PAM_SUCCESS || !user || std::strcmp(static_cast<const char *>(user), name))
    return pam_result_refused;
  const int account = pam_acct_mgmt(pam, PAM_DISALLOW_NULL_AUTHTOK);
  return account == PAM_SUCCESS || account == PAM_NEW_AUTHTOK_REQD ? pam_result_ok : pam_result_refused;
}

int chauthtok(pam_handle_t *pam) { return pam_chauthtok(pam, 0) == PAM_SUCCESS ? pam_result_ok : pam_result_refused; }

// The PAM calls of one request on an account inside the range;
// *authenticated tells whether the current password was right (a change
// may still be refused after it).
int run_pam_calls(const pam_monitor_settings &settings, const pam_request &request, std::string *note,
                  bool *authenticated) {
  conversation_answers answers;
  answers.name = request.name;
  const pam_conv conversation{converse, &answers};
  pam_handle_t *pam = nullptr;
  if (pam_start(settings.service.c_str(), request.name, &conversation, &pam) != PAM_SUCCESS) return pam_result_failed;
  pam_set_item(pam, PAM_FAIL_DELAY, reinterpret_cast<const void *>(no_fail_delay));
  set_remote_host(pam, request.client_address);
  int result = pam_result_failed;
  switch (request.operation) {
    case pam_op_check:
      answers.current = request.text1;
      result = authenticate(pam, request.name);
      *authenticated = result == pam_result_ok;
      break;
    case pam_op_change:
      answers.current = request.text1;
      result = authenticate(pam, request.name);
      *authenticated = result == pam_result_ok;
      if (result != pam_result_ok) break;
      answers.new_password = request.text2;
      answers.changing = true;
      answers.current_due = true;
      result = chauthtok(pam);
      break;
    case pam_op_set:
      answers.new_password = request.text1;
      answers.changing = true;
      result = chauthtok(pam);
      break;
  }
  pam_end(pam, result == pam_result_ok ? PAM_SUCCESS : PAM_AUTH_ERR);
  *note = answers.note;
  explicit_bzero(answers.note.data(), answers.note.size());
  return result;
}

// What the child that ran a request's PAM calls hands back.
struct pam_outcome {
  int32_t result;
  int32_t authenticated;
  uint16_t note_length;
  char note[pam_note_max];
};
static_assert(sizeof(pam_outcome) <= PIPE_BUF, "one write, whole or not at all");

// In the child: the PAM calls with the real uid of the account, as when
// that user runs passwd or su, so that no module takes the request for one
// of root's (pam_rootok lets root in without a password; pam_unix and
// pam_pwquality only warn about a weak new password for root); set is
// what root does and keeps uid 0. The effective and saved uids stay 0, so
// the modules can still read and write the shadow file. A helper that is
// not root runs as the host's user already and changes nothing.
[[noreturn]] void pam_child(const pam_monitor_settings &settings, const pam_request &request, uid_t uid, int out) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The modules run here: they get no way at the helpers' shared budget.
  pam_attempts_release(attempt_table);
  pam_outcome outcome{};
  outcome.result = pam_result_failed;
  const bool as_user = geteuid() == 0 && request.operation != pam_op_set;
  if (!as_user || setresuid(uid, 0, 0) == 0) {
    std::string note;
    bool authenticated = false;
    outcome.result = run_pam_calls(settings, request, &note, &authenticated);
    outcome.authenticated = authenticated;
    outcome.note_length = static_cast<uint16_t>(note.size());  // note_add keeps it within the field
    std::memcpy(outcome.note, note.data(), note.size());
  }
  _exit(fd_write_all(out, &outcome, sizeof outcome) == 0 ? 0 : 1);
}

// Runs the PAM calls of a request on an account inside the range in a
// child process, which the user of that account may signal or stop (its
// real uid is theirs); the helper itself stays root all through, and ends
// a child that takes longer than the request limit, so that no account
// holder can keep a helper from its next request. A check or a change
// first takes one attempt of the account's budget, and is refused without
// PAM when none is left; a right current password gives it back.
int run_pam(const pam_monitor_settings &settings, const pam_request &request, std::string *note) {
  if (request.operation == pam_op_ping) return pam_result_ok;
  uid_t uid = 0;
  if (!account_in_range(request.name, settings, &uid)) return pam_result_refused;
  const bool guesses = request.operation == pam_op_check || request.operation == pam_op_change;
  if (guesses && !pam_attempts_take(attempt_table, request.name, pam_attempts_now_ms())) return pam_result_refused;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return pam_result_failed;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    setpgid(0, 0);
    pam_child(settings, request, uid, ends[1]);
  }
  // The child and what its modules start (pam_exec) are one process group,
  // ended together; set on both sides, whichever runs first.
  if (child > 0) setpgid(child, child);
  close(ends[1]);
  pam_outcome outcome{};
  outcome.result = pam_result_failed;
  pollfd pfd{ends[0], POLLIN, 0};
  size_t got = 0;
  const bool answered = child > 0 && poll(&pfd, 1, settings.request_limit_ms) == 1 &&
                        fd_read_full(ends[0], &outcome, sizeof outcome, &got) == 0 && got == sizeof outcome;
  close(ends[0]);
  if (child > 0) {
    if (!answered) kill(-child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  int result = pam_result_failed;
  if (answered) {
    result = outcome.result == pam_result_ok || outcome.result == pam_result_refused ? outcome.result : pam_result_failed;
    if (outcome.note_length < pam_note_max) note->assign(outcome.note, outcome.note_length);
    if (guesses && outcome.authenticated == 1) pam_attempts_give_back(attempt_table, request.name);
  }
  explicit_bzero(&outcome, sizeof outcome);
  return result;
}

// Whether a monitor started in mode takes operation: a serving host gets
// only what a session needs; set, which needs no current password, is for
// the passwd command alone.
bool allowed(uint8_t operation, pam_monitor_mode mode) {
  switch (operation) {
    case pam_op_check:
    case pam_op_change:
    case pam_op_ping:
      return true;
    case pam_op_set:
      return mode == pam_mode_passwd;
    default:
      return false;
  }
}

// A name PAM may be asked about: not empty, no ':' and no control
// character (what an account name can never hold).
bool plain_name(const char *name) {
  if (!name[0]) return false;
  for (const char *p = name; *p; ++p)
    if (*p == ':' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
  return true;
}

// Checks and terminates the texts of a request as it came off the wire.
bool well_formed(pam_request &request) {
  if (request.lengths[0] >= sizeof request.name || request.lengths[1] >= pam_text_max ||
      request.lengths[2] >= pam_text_max)
    return false;
  request.name[request.lengths[0]] = '\0';
  request.text1[request.lengths[1]] = '\0';
  request.text2[request.lengths[2]] = '\0';
  return strlen(request.name) == request.lengths[0] && strlen(request.text1) == request.lengths[1] &&
         strlen(request.text2) == request.lengths[2] && (request.operation == pam_op_ping || plain_name(request.name));
}

timespec after_ms(const timespec &start, int ms) {
  timespec t = start;
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

void sleep_until(const timespec &when) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
  }
}

[[noreturn]] void helper_loop(int channel, const pam_monitor_settings &settings) {
  prctl(PR_SET_NAME, "halvern-pam");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // While a change runs with the account's real uid, that user may not
  // trace the helper or read its memory.
  prctl(PR_SET_DUMPABLE, 0);
  for (;;) {
    pam_request request;
    const ssize_t n = recv(channel, &request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof request)) _exit(0);  // the host closed (or spoke nonsense)
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pam_reply reply{};
    reply.result = pam_result_refused;
    std::string note;
    if (well_formed(request) && allowed(request.operation, settings.mode))
      reply.result = run_pam(settings, request, &note);
    if (reply.result != pam_result_ok) sleep_until(after_ms(start, settings.fail_delay_ms));
    explicit_bzero(&request, sizeof request);
    reply.note_length = static_cast<uint16_t>(note.size());  // note_add keeps it within the field
    std::memcpy(reply.note, note.data(), note.size());
    explicit_bzero(note.data(), note.size());
    if (send(channel, &reply, sizeof reply, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof reply)) _exit(0);
  }
}

bool send_channel(int monitor, int fd, int pid) { return child_handoff_send(monitor, pid, fd); }

// The monitor's helpers that are alive (started and not yet reaped).
unsigned live_helpers = 0;

void reap_helpers() {
  while (waitpid(-1, nullptr, WNOHANG) > 0)
    if (live_helpers > 0) --live_helpers;
}

// Room for one more helper: at the bound, a helper the host has just
// closed is given a moment to end.
bool room_for_helper(unsigned bound) {
  constexpr int grace_ms = 200, step_ms = 10;
  reap_helpers();
  for (int waited = 0; live_helpers >= bound && waited < grace_ms; waited += step_ms) {
    usleep(step_ms * 1000);
    reap_helpers();
  }
  return live_helpers < bound;
}

// One helper started and its channel handed to the host; a failure or a
// refusal answers pid 0 without a channel.
void spawn_helper(int channel, const pam_monitor_settings &settings) {
  int ends[2];
  if (!room_for_helper(settings.max_helpers) || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    send_channel(channel, -1, 0);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    close(channel);
    helper_loop(ends[1], settings);
  }
  if (pid > 0) ++live_helpers;
  close(ends[1]);
  send_channel(channel, pid > 0 ? ends[0] : -1, pid > 0 ? pid : 0);
  close(ends[0]);
}

[[noreturn]] void monitor_loop(int channel, const pam_monitor_settings &settings) {
  prctl(PR_SET_NAME, "halvern-pammon");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  prctl(PR_SET_DUMPABLE, 0);
  signal(SIGCHLD, SIG_DFL);
  // The host blocks its stop signals for a signal descriptor; here they
  // keep their default effect.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The conversation tells the current-password prompt from the new ones
  // by its English words: PAM modules must not translate them.
  setenv("LC_ALL", "C", 1);
  setenv("LANGUAGE", "C", 1);
  for (;;) {
    reap_helpers();
    pollfd pfd{channel, POLLIN, 0};
    if (poll(&pfd, 1, 1000) == 0) continue;  // wake up now and then to reap helpers
    char request[16];
    const ssize_t n = recv(channel, request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // the host is gone
    if (n == 1 && request[0] == pam_spawn_request)
      spawn_helper(channel, settings);
    else
      send_channel(channel, -1, 0);
  }
}

}  // namespace

int pam_monitor_start(const pam_monitor_settings &settings) {
  const pam_monitor_settings fixed = settings;  // what the monitor keeps, whatever the host does later
  // Made before the fork, so that a failure reaches the host's caller with
  // its errno; the host gives up its mapping right after the fork, so only
  // the monitor and its helpers ever hold the counts.
  pam_attempt_table *table = pam_attempts_create(fixed.attempt_free, fixed.attempt_interval_ms);
  if (!table) return -1;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    const int cause = errno;
    pam_attempts_release(table);
    errno = cause;
    return -1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    const int cause = errno;
    close(ends[0]);
    close(ends[1]);
    pam_attempts_release(table);
    errno = cause;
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
    attempt_table = table;
    monitor_loop(3, fixed);
  }
  pam_attempts_release(table);
  close(ends[1]);
  return ends[0];
}

int pam_monitor_spawn(int monitor_fd, int wait_ms, int *pid) {
  if (send(monitor_fd, &pam_spawn_request, 1, MSG_NOSIGNAL) != 1) return -1;
  pam_spawn_reply reply{};
  int fd = -1;
  if (!child_handoff_receive(monitor_fd, wait_ms, &reply.pid, &fd)) return -1;
  *pid = reply.pid;
  return fd;
}
