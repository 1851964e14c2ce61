// The PAM monitor and its helpers as a compromised host would use them:
// this test process starts the monitor itself (as serve does, while root)
// and sends raw records on the channels it holds. Only a session's
// requests are done (check, change with the current password); set is
// refused unless the monitor was started for passwd; no account outside
// the uid range is touched; the monitor starts no more live helpers than
// its bound; every refusal waits the fixed delay; PAM sees the client's
// address as PAM_RHOST; PAM's messages come back in the reply; the PAM
// calls run with the account's real uid and are ended at the request limit;
// however many helpers the host drives, an account's checks and changes
// reach PAM no more often than the root side's budget allows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/pam/pam_backend.h"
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
using halvern_test::read_file;
using halvern_test::write_file;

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

// Runs body in a child inside a private /etc (under dir, which body gets)
// with the accounts mon-user, mon-other and mon-third.
void in_private_etc(const std::function<int(const std::string &dir)> &body) {
  if (geteuid() != 0) GTEST_SKIP() << "the monitor acts as root (inside a private mount namespace)";
  halvern_test::TempDir dir;
  const int status = halvern_test::run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return pam_child_skipped;
    if (!pam_add_user("mon-user") || !pam_set_system_password("mon-user", "Mon-Secret-7731") ||
        !pam_add_user("mon-other") || !pam_set_system_password("mon-other", "Other-Secret-7731") ||
        !pam_add_user("mon-third") || !pam_set_system_password("mon-third", "Third-Secret-7731") ||
        !pam_set_system_password("root", "Root-Secret-7731"))
      return 10;
    return body(dir.path());
  });
  if (status == pam_child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

TEST(PamMonitor, ACompromisedHostGetsNoSetNoOtherRequestNoRootAndNoMoreHelpersThanTheBound) {
  in_private_etc([](const std::string &) -> int {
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
  in_private_etc([](const std::string &) -> int {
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
  in_private_etc([](const std::string &) -> int {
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
      // Seen just after the fork, the child may not have taken the
      // account's uid yet: wait for it to, within the request limit.
      const std::string expected = "Uid:\t" + std::to_string(user->pw_uid) + "\t0\t0\t0";
      std::string seen = uid_line(child);
      for (int i = 0; i < 100 && seen != expected && seen == "Uid:\t0\t0\t0\t0"; ++i) {
        usleep(10 * 1000);
        seen = uid_line(child);
      }
      EXPECT_EQ(seen, expected);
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

// The budget itself, on a table of its own with a clock the test sets.
// A stack that asks in French (a translated PAM): the helper answers by the
// order and style of the prompts, not their words. The check gives the
// name to the prompt that echoes and the password to the hidden one; the
// change gives the current password to the first hidden prompt of the
// change and the new one to the next two; a set as root, asked no current
// password, gives the new one to both; PAM's information comes back.
TEST(PamMonitor, PromptsInAnotherLanguageAreAnsweredByTheirOrderAndStyle) {
  in_private_etc([](const std::string &dir) -> int {
    const std::string module = dir + "/pam_halvern_prompts.so";
    const std::string record = dir + "/changed";
    const std::string arguments = " current=Mon-Secret-7731 record=" + record + "\n";
    if (!write_file(module, read_file(HALVERN_TEST_PAM_PROMPTS_MODULE)) ||
        !write_file("/etc/pam.d/halvern-test-fr", "auth required " + module + arguments + "account required " +
                                                      module + "\npassword required " + module + arguments))
      return 12;
    const int monitor = pam_monitor_start(settings_for("halvern-test-fr", pam_mode_sessions));
    const int passwd_monitor = pam_monitor_start(settings_for("halvern-test-fr", pam_mode_passwd));
    if (monitor < 0 || passwd_monitor < 0) return 11;
    int pid = 0;
    const int helper = pam_monitor_spawn(monitor, 5000, &pid);
    const int passwd_helper = pam_monitor_spawn(passwd_monitor, 5000, &pid);
    if (helper < 0 || passwd_helper < 0) return 13;

    struct {
      const char *what;
      int channel;
      raw_request request;
      int result;
      const char *recorded;  // what the module was given as the new password, if anything
    } const cases[] = {
        {"the check", helper, {pam_op_check, "mon-user", "Mon-Secret-7731", ""}, pam_result_ok, ""},
        {"a wrong check", helper, {pam_op_check, "mon-user", "Not-The-Secret-7731", ""}, pam_result_refused, ""},
        {"the change",
         helper,
         {pam_op_change, "mon-user", "Mon-Secret-7731", "Nouveau-Secret-7731"},
         pam_result_ok,
         "mon-user:Nouveau-Secret-7731\n"},
        {"a change with a wrong current password",
         helper,
         {pam_op_change, "mon-user", "Not-The-Secret-7731", "Autre-Secret-7731"},
         pam_result_refused,
         ""},
        {"a set as root", passwd_helper, {pam_op_set, "mon-user", "Pose-Secret-7731", ""}, pam_result_ok,
         "mon-user:Pose-Secret-7731\n"},
    };
    for (const auto &c : cases) {
      std::remove(record.c_str());
      const raw_answer answer = ask(c.channel, c.request);
      EXPECT_EQ(answer.result, c.result) << c.what << ": " << answer.note;
      EXPECT_EQ(read_file(record), c.recorded) << c.what;
      if (*c.recorded) {
        EXPECT_NE(answer.note.find("Changement du mot de passe pour mon-user."), std::string::npos) << c.what;
      }
    }
    close(helper);
    close(passwd_helper);
    close(monitor);
    close(passwd_monitor);
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

TEST(PamAttempts, FreeAttemptsThenOnePerIntervalPerAccountAndASuccessGivesOnlyItsOwnBack) {
  pam_attempt_table *table = pam_attempts_create(pam_attempt_free, pam_attempt_interval_ms);
  ASSERT_NE(table, nullptr);
  const int64_t t0 = 1000000;
  for (int i = 0; i < pam_attempt_free; ++i) EXPECT_TRUE(pam_attempts_take(table, "alice", t0)) << i;
  EXPECT_FALSE(pam_attempts_take(table, "alice", t0)) << "past the free attempts";
  EXPECT_TRUE(pam_attempts_take(table, "bob", t0)) << "another account has its own budget";
  EXPECT_FALSE(pam_attempts_take(table, "alice", t0 + pam_attempt_interval_ms - 1));
  EXPECT_TRUE(pam_attempts_take(table, "alice", t0 + pam_attempt_interval_ms)) << "one more after an interval";
  EXPECT_FALSE(pam_attempts_take(table, "alice", t0 + pam_attempt_interval_ms));
  // A success gives its own attempt back, and no more.
  pam_attempts_give_back(table, "alice");
  EXPECT_TRUE(pam_attempts_take(table, "alice", t0 + pam_attempt_interval_ms));
  EXPECT_FALSE(pam_attempts_take(table, "alice", t0 + pam_attempt_interval_ms));
  // A user who only logs in never runs out.
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(pam_attempts_take(table, "bob", t0 + i)) << i;
    pam_attempts_give_back(table, "bob");
  }
  // Long after, the budget is whole again, and no more than whole.
  const int64_t later = t0 + 100LL * pam_attempt_interval_ms;
  for (int i = 0; i < pam_attempt_free; ++i) EXPECT_TRUE(pam_attempts_take(table, "alice", later)) << i;
  EXPECT_FALSE(pam_attempts_take(table, "alice", later));
  pam_attempts_release(table);
}

// The table is bounded: a flood of other names that failed before the
// account under attack does not push it out and give it a fresh budget.
TEST(PamAttempts, AFloodOfOtherNamesKeepsTheAccountWithTheLatestFailures) {
  pam_attempt_table *table = pam_attempts_create(pam_attempt_free, pam_attempt_interval_ms);
  ASSERT_NE(table, nullptr);
  const int64_t now = 5000000;
  for (int i = 0; i < pam_attempt_free; ++i) pam_attempts_take(table, "target", now);
  const int flood = 4 * pam_attempt_sets * pam_attempt_ways;
  for (int i = 0; i < flood; ++i) pam_attempts_take(table, ("flood-" + std::to_string(i)).c_str(), now - 1);
  EXPECT_FALSE(pam_attempts_take(table, "target", now)) << "the spent budget was forgotten";
  pam_attempts_release(table);
}

// A process that dies holding the table's lock (a helper killed by the
// host, or by the kernel) leaves it usable for the others.
TEST(PamAttempts, AHolderKilledWithTheLockDoesNotWedgeTheTable) {
  pam_attempt_table *table = pam_attempts_create(pam_attempt_free, pam_attempt_interval_ms);
  ASSERT_NE(table, nullptr);
  for (int round = 0; round < 2; ++round) {
    const pid_t holder = fork();
    if (holder == 0) {
      alarm(5);  // a table wedged by the round before holds this one
      pam_attempts_guard held(table);
      if (held.owned()) kill(getpid(), SIGKILL);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the holder did not die holding the lock (status " << status << ")";
    // The next user of the table, bounded in time by an alarm.
    const pid_t user = fork();
    if (user == 0) {
      alarm(5);
      _exit(pam_attempts_take(table, "alice", 1000 + round) ? 0 : 2);
    }
    ASSERT_EQ(waitpid(user, &status, 0), user);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
  }
  if (!testing::Test::HasFailure()) {
    EXPECT_TRUE(pam_attempts_take(table, "alice", 2000)) << "in this process too";
  }
  pam_attempts_release(table);
}

// The helpers a monitor keeps, each on its own channel.
std::vector<int> spawn_helpers(int monitor, int count, std::vector<int> *pids) {
  std::vector<int> helpers;
  for (int i = 0; i < count; ++i) {
    int pid = 0;
    const int helper = pam_monitor_spawn(monitor, 5000, &pid);
    if (helper < 0) break;
    helpers.push_back(helper);
    if (pids) pids->push_back(pid);
  }
  return helpers;
}

// Every helper asks its share of requests at once, in a thread each;
// answers how many were not refused.
int burst(const std::vector<int> &helpers, int per_helper, const std::function<raw_request(int)> &request_of) {
  std::vector<std::thread> threads;
  std::vector<int> accepted(helpers.size(), 0);
  for (size_t h = 0; h < helpers.size(); ++h)
    threads.emplace_back([&, h] {
      for (int i = 0; i < per_helper; ++i)
        if (ask(helpers[h], request_of(static_cast<int>(h) * per_helper + i)).result != pam_result_refused)
          ++accepted[h];
    });
  for (auto &t : threads) t.join();
  int total = 0;
  for (int a : accepted) total += a;
  return total;
}

// With the constants serve uses: wrong passwords from several helpers at
// once reach PAM no more often than the free attempts and one per interval
// over the burst's time, whatever the helpers' number.
TEST(PamMonitor, ParallelGuessesThroughManyHelpersReachPamNoMoreOftenThanTheBudget) {
  in_private_etc([](const std::string &dir) -> int {
    pam_monitor_settings settings = settings_for(halvern_test::pam_test_counted_service, pam_mode_sessions);
    settings.max_helpers = 6;
    const int monitor = pam_monitor_start(settings);
    const std::vector<int> helpers = spawn_helpers(monitor, 6, nullptr);
    if (helpers.size() != 6) return 11;
    const auto start = std::chrono::steady_clock::now();
    const int accepted = burst(helpers, 8, [](int i) -> raw_request {
      if (i % 2) return {pam_op_change, "mon-user", "Wrong-" + std::to_string(i), "Granite-Harbor-3318"};
      return {pam_op_check, "mon-user", "Wrong-" + std::to_string(i), ""};
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(accepted, 0);
    const int seen = halvern_test::pam_attempts_seen(dir, "mon-user");
    const int allowed = pam_attempt_free + 1 + static_cast<int>(seconds * 1000 / pam_attempt_interval_ms);
    std::printf("48 guesses in %.1f s through 6 helpers: %d reached PAM (at most %d)\n", seconds, seen, allowed);
    std::fflush(stdout);
    EXPECT_GE(seen, pam_attempt_free) << "the free attempts are PAM's";
    EXPECT_LE(seen, allowed);
    EXPECT_EQ(ask(helpers[0], {pam_op_check, "mon-other", "Other-Secret-7731", ""}).result, pam_result_ok)
        << "another account";
    for (int h : helpers) close(h);
    close(monitor);
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

// With an interval longer than the test, the counts are exact: past the
// free attempts nothing reaches PAM, the right password is refused after
// the fixed delay as a wrong one is, no change is made, a helper killed in
// the middle leaves the others counting on the same budget, other accounts
// keep theirs, and a right password gives back only its own attempt.
TEST(PamMonitor, ASpentBudgetRefusesTheRightPasswordWithoutPamAndSparesOtherAccounts) {
  in_private_etc([](const std::string &dir) -> int {
    pam_monitor_settings settings = settings_for(halvern_test::pam_test_counted_service, pam_mode_sessions);
    settings.max_helpers = 4;
    settings.attempt_interval_ms = 600000;
    const int monitor = pam_monitor_start(settings);
    std::vector<int> pids;
    std::vector<int> helpers = spawn_helpers(monitor, 4, &pids);
    if (helpers.size() != 4) return 11;
    const auto seen = [&](const char *name) { return halvern_test::pam_attempts_seen(dir, name); };

    // One helper is killed while the others guess; its place is taken by a
    // new one, which draws on the same budget.
    std::thread killer([&] {
      usleep(300 * 1000);
      kill(pids[3], SIGKILL);
    });
    burst(helpers, 6, [](int i) -> raw_request { return {pam_op_check, "mon-user", "Wrong-" + std::to_string(i), ""}; });
    killer.join();
    close(helpers[3]);
    int pid = 0;
    helpers[3] = pam_monitor_spawn(monitor, 5000, &pid);
    EXPECT_GE(helpers[3], 0) << "a new helper after the killed one";
    EXPECT_EQ(burst(helpers, 2, [](int) -> raw_request { return {pam_op_check, "mon-user", "Wrong-7731", ""}; }), 0);
    // The killed helper may have taken an attempt that never reached PAM.
    const int spent_attempts = seen("mon-user");
    EXPECT_LE(spent_attempts, pam_attempt_free);
    EXPECT_GE(spent_attempts, pam_attempt_free - 1);

    struct {
      const char *what;
      raw_request request;
    } const spent[] = {
        {"the right password", {pam_op_check, "mon-user", "Mon-Secret-7731", ""}},
        {"a change with the right password", {pam_op_change, "mon-user", "Mon-Secret-7731", "Granite-Harbor-3318"}},
    };
    for (const auto &c : spent) {
      const raw_answer a = ask(helpers[3], c.request);
      EXPECT_EQ(a.result, pam_result_refused) << c.what;
      EXPECT_GE(a.seconds, fail_delay_ms / 1000.0) << c.what;
      EXPECT_TRUE(a.note.empty()) << c.what << ": " << a.note;
    }
    EXPECT_EQ(seen("mon-user"), spent_attempts) << "PAM was asked past the budget";
    // The password is still the old one: a new monitor (a fresh budget, as
    // only root can start) lets it in.
    const int fresh = pam_monitor_start(settings);
    const int fresh_helper = pam_monitor_spawn(fresh, 5000, &pid);
    EXPECT_EQ(ask(fresh_helper, {pam_op_check, "mon-user", "Mon-Secret-7731", ""}).result, pam_result_ok);
    close(fresh_helper);
    close(fresh);

    // Other accounts are untouched; right passwords cost them nothing, and
    // give back only what they took.
    EXPECT_EQ(ask(helpers[0], {pam_op_check, "mon-other", "Other-Secret-7731", ""}).result, pam_result_ok);
    for (int i = 0; i < pam_attempt_free - 1; ++i)
      ask(helpers[i % 4], {pam_op_check, "mon-third", "Wrong-" + std::to_string(i), ""});
    for (int i = 0; i < 2 * pam_attempt_free; ++i)
      EXPECT_EQ(ask(helpers[i % 4], {pam_op_check, "mon-third", "Third-Secret-7731", ""}).result, pam_result_ok) << i;
    EXPECT_EQ(ask(helpers[1], {pam_op_check, "mon-third", "Wrong-7731", ""}).result, pam_result_refused);
    EXPECT_EQ(ask(helpers[2], {pam_op_check, "mon-third", "Third-Secret-7731", ""}).result, pam_result_refused)
        << "a success reset the count";
    EXPECT_EQ(seen("mon-third"), 3 * pam_attempt_free);
    for (int h : helpers) close(h);
    close(monitor);
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

// HASH_WORKERS comes from a file the service user may write: it sizes the
// helper bound downwards only, never past two root helpers per processor.
TEST(PamMonitor, HashWorkersNeverRaiseTheHelperBoundPastTwoPerProcessor) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  struct row {
    unsigned workers, bound;
  } const rows[] = {{0, 2}, {1, 2}, {processors, 2 * processors}, {processors + 1, 2 * processors},
                    {1024, 2 * processors}};
  for (const row &r : rows) EXPECT_EQ(pam_helper_bound(r.workers), r.bound) << r.workers;
}

}  // namespace
