// The PAM monitor and its helpers as a compromised host would use them:
// this test process starts the monitor itself (as serve does, while root)
// and sends raw records on the channels it holds. Only a session's
// requests are done (check, change with the current password); set is
// refused unless the monitor was started for passwd; no account outside
// the uid range is touched; the monitor starts no more live helpers than
// its bound; every refusal waits the fixed delay; PAM sees the client's
// address as PAM_RHOST; PAM's messages come back in the reply; the PAM
// calls run with the account's real uid and are ended at the request limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/accounts/pam/pam_helper.h"
#include "host/accounts/pam/pam_messages.h"
#include "host_accounts/account_fixture.h"
#include "host_accounts/pam_fixture.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::pam_add_user;
using halvern_test::pam_child_skipped;
using halvern_test::pam_private_etc;
using halvern_test::pam_set_system_password;

constexpr int fail_delay_ms = 400;

pam_monitor_settings settings_for(const char *service, pam_monitor_mode mode) {
  pam_monitor_settings s;
  s.service = service;
  s.mode = mode;
  s.max_helpers = 2;
  s.fail_delay_ms = fail_delay_ms;
  return s;
}

// A request record as an attacker may write it: any operation, any
// lengths (the texts' own lengths unless given).
struct raw_request {
  uint8_t operation;
  std::string name, text1, text2;
  uint32_t address = 0;
  int name_length = -1;
};

struct raw_answer {
  int result = -1;  // -1: no answer
  std::string note;
  double seconds = 0;
};

raw_answer ask(int helper, const raw_request &r) {
  pam_request request{};
  request.operation = r.operation;
  request.client_address = r.address;
  std::memcpy(request.name, r.name.data(), std::min(r.name.size(), sizeof request.name));
  std::memcpy(request.text1, r.text1.data(), std::min(r.text1.size(), sizeof request.text1));
  std::memcpy(request.text2, r.text2.data(), std::min(r.text2.size(), sizeof request.text2));
  request.lengths[0] = static_cast<uint16_t>(r.name_length >= 0 ? r.name_length : static_cast<int>(r.name.size()));
  request.lengths[1] = static_cast<uint16_t>(r.text1.size());
  request.lengths[2] = static_cast<uint16_t>(r.text2.size());
  raw_answer answer;
  const auto start = std::chrono::steady_clock::now();
  if (send(helper, &request, sizeof request, MSG_NOSIGNAL) != sizeof request) return answer;
  pollfd pfd{helper, POLLIN, 0};
  pam_reply reply{};
  if (poll(&pfd, 1, 20000) != 1 || recv(helper, &reply, sizeof reply, 0) != sizeof reply) return answer;
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  answer.result = reply.result;
  answer.note.assign(reply.note, std::min<size_t>(reply.note_length, sizeof reply.note));
  return answer;
}

// The monitor's answer to one raw byte: the pid it reports (0 refused,
// -1 no answer); a channel that came along is closed.
int spawn_answer(int monitor, char byte) {
  if (send(monitor, &byte, 1, MSG_NOSIGNAL) != 1) return -1;
  pollfd pfd{monitor, POLLIN, 0};
  if (poll(&pfd, 1, 5000) != 1) return -1;
  pam_spawn_reply reply{-1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec data{&reply, sizeof reply};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(monitor, &message, MSG_CMSG_CLOEXEC) != sizeof reply) return -1;
  if (const cmsghdr *header = CMSG_FIRSTHDR(&message)) {
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    close(fd);
  }
  return reply.pid;
}

void in_private_etc(const std::function<int()> &body) {
  if (geteuid() != 0) GTEST_SKIP() << "the monitor acts as root (inside a private mount namespace)";
  halvern_test::TempDir dir;
  const int status = halvern_test::run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return pam_child_skipped;
    if (!pam_add_user("mon-user") || !pam_set_system_password("mon-user", "Mon-Secret-7731") ||
        !pam_set_system_password("root", "Root-Secret-7731"))
      return 10;
    return body();
  });
  if (status == pam_child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

TEST(PamMonitor, ACompromisedHostGetsNoSetNoOtherRequestNoRootAndNoMoreHelpersThanTheBound) {
  in_private_etc([]() -> int {
    const int monitor = pam_monitor_start(settings_for(halvern_test::pam_test_service, pam_mode_sessions));
    if (monitor < 0) return 11;
    int pid = 0;
    const int helper = pam_monitor_spawn(monitor, 5000, &pid);
    const int second = pam_monitor_spawn(monitor, 5000, &pid);
    EXPECT_GE(helper, 0);
    EXPECT_GE(second, 0);
    EXPECT_EQ(pam_monitor_spawn(monitor, 5000, &pid), -1) << "a third live helper";
    EXPECT_EQ(spawn_answer(monitor, 'X'), 0) << "an unknown request to the monitor";
    EXPECT_EQ(spawn_answer(monitor, pam_spawn_request), 0) << "still at the bound";

    struct {
      const char *what;
      raw_request request;
      int result;
    } const cases[] = {
        {"set", {pam_op_set, "mon-user", "Taken-Over-7731", ""}, pam_result_refused},
        {"the old look-up", {1, "mon-user", "", ""}, pam_result_refused},
        {"an unknown operation", {9, "mon-user", "Mon-Secret-7731", ""}, pam_result_refused},
        {"a name longer than its field", {pam_op_check, "mon-user", "Mon-Secret-7731", "", 0, 300}, pam_result_refused},
        {"a length short of the name", {pam_op_check, "mon-user", "Mon-Secret-7731", "", 0, 3}, pam_result_refused},
        {"a name with a control character", {pam_op_check, "mon-user\n", "Mon-Secret-7731", ""}, pam_result_refused},
        {"root, right password", {pam_op_check, "root", "Root-Secret-7731", ""}, pam_result_refused},
        {"root changed", {pam_op_change, "root", "Root-Secret-7731", "Taken-Over-7731"}, pam_result_refused},
        {"daemon changed", {pam_op_change, "daemon", "", "Taken-Over-7731"}, pam_result_refused},
        {"the session's check", {pam_op_check, "mon-user", "Mon-Secret-7731", ""}, pam_result_ok},
        {"not the new password", {pam_op_check, "mon-user", "Taken-Over-7731", ""}, pam_result_refused},
        {"root still as before", {pam_op_check, "root", "Taken-Over-7731", ""}, pam_result_refused},
    };
    for (const auto &c : cases) EXPECT_EQ(ask(helper, c.request).result, c.result) << c.what;
    EXPECT_EQ(ask(helper, {pam_op_ping, "", "", ""}).result, pam_result_ok) << "the helper still serves";

    // A helper that ended frees its place.
    close(second);
    const int third = pam_monitor_spawn(monitor, 5000, &pid);
    EXPECT_GE(third, 0) << "after a helper ended";
    close(third);
    close(helper);

    // The same set from a monitor started for passwd is done.
    const int passwd_monitor = pam_monitor_start(settings_for(halvern_test::pam_test_service, pam_mode_passwd));
    const int admin = pam_monitor_spawn(passwd_monitor, 5000, &pid);
    EXPECT_EQ(ask(admin, {pam_op_set, "mon-user", "Granite-Harbor-3318", ""}).result, pam_result_ok);
    EXPECT_EQ(ask(admin, {pam_op_set, "root", "Taken-Over-7731", ""}).result, pam_result_refused);
    EXPECT_EQ(ask(admin, {pam_op_check, "mon-user", "Granite-Harbor-3318", ""}).result, pam_result_ok);
    close(admin);
    close(passwd_monitor);
    close(monitor);
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

TEST(PamMonitor, RefusalsWaitTheFixedDelayPamSeesTheClientAddressAndItsMessagesComeBack) {
  in_private_etc([]() -> int {
    const int monitor = pam_monitor_start(settings_for(halvern_test::pam_test_rhost_service, pam_mode_sessions));
    int pid = 0;
    const int helper = pam_monitor_spawn(monitor, 5000, &pid);
    if (helper < 0) return 11;
    const double delay = fail_delay_ms / 1000.0;

    // Every refusal, early or after PAM's own check, comes no sooner than
    // the fixed delay (and not much later).
    struct {
      const char *what;
      raw_request request;
    } const refusals[] = {
        {"an unknown name", {pam_op_check, "mon-ghost", "Mon-Secret-7731", ""}},
        {"root", {pam_op_check, "root", "Root-Secret-7731", ""}},
        {"a wrong password", {pam_op_check, "mon-user", "Wrong-Secret-7731", ""}},
        {"set", {pam_op_set, "mon-user", "Taken-Over-7731", ""}},
    };
    for (const auto &r : refusals) {
      const raw_answer a = ask(helper, r.request);
      EXPECT_EQ(a.result, pam_result_refused) << r.what;
      EXPECT_GE(a.seconds, delay) << r.what;
      EXPECT_LT(a.seconds, delay + 2.0) << r.what;
    }

    // PAM_RHOST: pam_access refuses the one address it names.
    in_addr refused_address{}, other{};
    inet_pton(AF_INET, halvern_test::pam_test_refused_address, &refused_address);
    inet_pton(AF_INET, "192.0.2.8", &other);
    EXPECT_EQ(ask(helper, {pam_op_check, "mon-user", "Mon-Secret-7731", "", refused_address.s_addr}).result,
              pam_result_refused);
    EXPECT_EQ(ask(helper, {pam_op_check, "mon-user", "Mon-Secret-7731", "", other.s_addr}).result, pam_result_ok);
    EXPECT_EQ(ask(helper, {pam_op_check, "mon-user", "Mon-Secret-7731", "", 0}).result, pam_result_ok);

    // A weak new password is refused for the user, and PAM says why.
    const raw_answer weak = ask(helper, {pam_op_change, "mon-user", "Mon-Secret-7731", "abc"});
    EXPECT_EQ(weak.result, pam_result_refused);
    EXPECT_FALSE(weak.note.empty());
    EXPECT_EQ(weak.note.find("abc"), std::string::npos) << weak.note;
    EXPECT_EQ(weak.note.find("Mon-Secret-7731"), std::string::npos) << weak.note;
    for (char c : weak.note) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << weak.note;
    std::printf("PAM said: %s\n", weak.note.c_str());
    std::fflush(stdout);
    EXPECT_EQ(ask(helper, {pam_op_change, "mon-user", "Mon-Secret-7731", "Granite-Harbor-3318"}).result, pam_result_ok);
    EXPECT_EQ(ask(helper, {pam_op_check, "mon-user", "Granite-Harbor-3318", ""}).result, pam_result_ok);
    close(helper);
    close(monitor);
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

// The "Uid:" line of a process and its first child's process id (0 when
// it has none).
std::string uid_line(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Uid:", 0) == 0) return line;
  return "";
}

int first_child(int parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  int child = 0;
  children >> child;
  return child;
}

// A stack that hangs (here it sleeps) holds its helper no longer than the
// request limit; while it runs, the PAM calls have the account's uid as
// the real uid and root's as the effective one; the helper goes on serving.
TEST(PamMonitor, PamCallsRunWithTheAccountsRealUidAndEndAtTheRequestLimit) {
  in_private_etc([]() -> int {
    pam_monitor_settings settings = settings_for(halvern_test::pam_test_slow_service, pam_mode_sessions);
    settings.request_limit_ms = 1500;
    const int monitor = pam_monitor_start(settings);
    int helper_pid = 0;
    const int helper = pam_monitor_spawn(monitor, 5000, &helper_pid);
    if (helper < 0) return 11;
    raw_answer slow;
    std::thread request([&] { slow = ask(helper, {pam_op_check, "mon-user", "Mon-Secret-7731", ""}); });
    int child = 0;
    for (int i = 0; i < 100 && !child; ++i) {
      usleep(10 * 1000);
      child = first_child(helper_pid);
    }
    EXPECT_GT(child, 0) << "no process runs the PAM calls";
    const passwd *user = getpwnam("mon-user");
    if (child && user) {
      EXPECT_EQ(uid_line(child), "Uid:\t" + std::to_string(user->pw_uid) + "\t0\t0\t0");
    }
    EXPECT_EQ(uid_line(helper_pid), "Uid:\t0\t0\t0\t0");
    request.join();
    EXPECT_EQ(slow.result, pam_result_failed);
    EXPECT_GE(slow.seconds, settings.request_limit_ms / 1000.0);
    EXPECT_LT(slow.seconds, halvern_test::pam_test_slow_seconds) << "the helper waited for the stack";
    if (child) {
      EXPECT_NE(kill(child, 0), 0) << "the PAM calls' process is still there";
    }
    EXPECT_EQ(ask(helper, {pam_op_ping, "", "", ""}).result, pam_result_ok);
    close(helper);
    close(monitor);
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

}  // namespace
