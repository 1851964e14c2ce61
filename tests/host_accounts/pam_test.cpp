// The pam: back end with pam_unix on system accounts that the test creates
// inside a private mount namespace, over a copy of /etc (passwd, shadow,
// group and the PAM configuration), so that the machine's own accounts are
// never touched: the table of account cases, a change over PopPass while
// the sessions run unprivileged, the privileged helper killed during a
// session, and the session's address carried to PAM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_request.h"
#include "host/accounts/accounts.h"
#include "host_accounts/account_cases.h"
#include "host_accounts/account_fixture.h"
#include "host_accounts/pam_fixture.h"
#include "support/host_process.h"
#include "host_accounts/pop_session.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::run_host_command;
using halvern_test::run_in_child;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::pop_session;
using halvern_test::TempDir;
using halvern_test::write_file;

using halvern_test::pam_add_user;
using halvern_test::pam_private_etc;

constexpr int child_skipped = halvern_test::pam_child_skipped;
const char *const service = halvern_test::pam_test_service;

TEST(PamBackend, EveryAccountCaseOnSystemAccounts) {
  if (geteuid() != 0) GTEST_SKIP() << "system accounts need root (inside a private mount namespace)";
  TempDir dir;
  const int status = run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return child_skipped;
    halvern_test::backend_under_test t;
    t.parallel_accounts = 4;
    t.lookup_finds_every_name = true;
    for (const char *name : {"case-alice", "case-locked"})
      if (!pam_add_user(name)) return 10;
    for (int i = 0; i < t.parallel_accounts; ++i)
      if (!pam_add_user("case-many-" + std::to_string(i))) return 10;
    accounts_config config;
    config.backend_name = std::string("pam:") + service;
    config.pam_set_allowed = true;  // as for passwd, which the cases use to make the accounts
    std::string error;
    auto backend = accounts_open(config, &error);
    if (!backend) return 11;
    t.backend = backend.get();
    t.lock = [](const char *name) { return std::system((std::string("usermod -L ") + name).c_str()) == 0; };
    halvern_test::run_account_cases(t);
    // PAM creates no accounts.
    EXPECT_EQ(accounts_set_in(*backend, "case-no-such-user", "pw"), 0);
    EXPECT_EQ(backend->reachable(), 1);
    return testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// The helper processes of the host with process id host_pid: the children
// named "halvern-pam" of its child "halvern-pammon".
std::vector<int> helpers_of(int host_pid) {
  std::vector<int> monitors, helpers;
  const auto scan = [](int parent, const char *name, std::vector<int> &found) {
    DIR *proc = opendir("/proc");
    while (const dirent *e = proc ? readdir(proc) : nullptr) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      const std::string comm = line.substr(open + 1, close - open - 1);
      int ppid = 0;
      char state = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
      if (ppid == parent && comm == name) found.push_back(pid);
    }
    if (proc) closedir(proc);
  };
  scan(host_pid, "halvern-pammon", monitors);
  for (int m : monitors) scan(m, "halvern-pam", helpers);
  return helpers;
}

std::string uid_line(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Uid:", 0) == 0) return line;
  return "";
}

TEST(PamBackend, ASystemPasswordChangedOverPopPassAndAHelperKilledDuringASession) {
  if (geteuid() != 0) GTEST_SKIP() << "system accounts need root (inside a private mount namespace)";
  TempDir dir;
  const int status = run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return child_skipped;
    if (!pam_add_user("halvern-pam-user")) return 10;
    // A base directory of the service user's own, inside a directory it
    // may pass through.
    const passwd *nobody = getpwnam("nobody");
    if (!nobody) return child_skipped;
    const std::string base = dir.path() + "/base";
    chmod(dir.path().c_str(), 0711);
    if (mkdir(base.c_str(), 0700) != 0 || chown(base.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return 10;
    const std::string backend_name = std::string("pam:") + service;
    if (run_host_command({"passwd", "--base-dir", base, "--accounts", backend_name, "halvern-pam-user"}, "first-pw\n") != 0)
      return 11;
    HostProcess host(base, {"--accounts", backend_name, "--host-name", "pam", "--user", "nobody"});
    EXPECT_TRUE(host.started()) << host.stderr_text();
    if (!host.started()) return 1;
    // The host that serves the sessions runs as nobody; the helpers are root.
    EXPECT_EQ(uid_line(host.pid()), "Uid:\t" + std::to_string(nobody->pw_uid) + "\t" +
                                        std::to_string(nobody->pw_uid) + "\t" + std::to_string(nobody->pw_uid) +
                                        "\t" + std::to_string(nobody->pw_uid));
    pop_session s = pop_log_in("halvern-pam-user", "first-pw");
    EXPECT_EQ(s.login_reply, "200 OK, 'halvern-pam-user' logged in.\r\n");
    EXPECT_EQ(pop_new_password(s, "second-pw"), "200 OK, password changed.\r\n");
    EXPECT_EQ(run_host_command({"check", "--base-dir", base, "--accounts", backend_name, "halvern-pam-user"}, "second-pw\n"), 0);
    EXPECT_EQ(run_host_command({"check", "--base-dir", base, "--accounts", backend_name, "halvern-pam-user"}, "first-pw\n"), 1);
    for (int helper : helpers_of(host.pid())) EXPECT_EQ(uid_line(helper).rfind("Uid:\t0\t", 0), 0u);

    // Every helper killed while a session is logged in: its change gets the
    // 554 reply at once, and the next session gets a new helper.
    pop_session during = pop_log_in("halvern-pam-user", "second-pw");
    EXPECT_EQ(during.login_reply, "200 OK, 'halvern-pam-user' logged in.\r\n");
    const std::vector<int> helpers = helpers_of(host.pid());
    EXPECT_FALSE(helpers.empty());
    for (int helper : helpers) kill(helper, SIGKILL);
    usleep(200 * 1000);
    EXPECT_EQ(pop_new_password(during, "third-pw"), "554 Error changing password.\r\n");
    pop_session after = pop_log_in("halvern-pam-user", "second-pw");
    EXPECT_EQ(after.login_reply, "200 OK, 'halvern-pam-user' logged in.\r\n");
    EXPECT_EQ(pop_new_password(after, "third-pw"), "200 OK, password changed.\r\n");
    EXPECT_EQ(run_host_command({"check", "--base-dir", base, "--accounts", backend_name, "halvern-pam-user"}, "third-pw\n"), 0);
    return testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// The session's address, set where the session calls the accounts, is
// what PAM sees as PAM_RHOST: pam_access in the stack refuses one address.
TEST(PamBackend, TheSessionsAddressReachesPamAsTheRemoteHost) {
  if (geteuid() != 0) GTEST_SKIP() << "system accounts need root (inside a private mount namespace)";
  TempDir dir;
  const int status = run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return child_skipped;
    if (!pam_add_user("rhost-user") || !halvern_test::pam_set_system_password("rhost-user", "Rhost-Secret-7731"))
      return 10;
    accounts_config config;
    config.backend_name = std::string("pam:") + halvern_test::pam_test_rhost_service;
    std::string error;
    auto backend = accounts_open(config, &error);
    if (!backend) return 11;
    struct {
      const char *address;  // null: none known
      int right;
    } const cases[] = {{halvern_test::pam_test_refused_address, 0}, {"192.0.2.8", 1}, {nullptr, 1}};
    for (const auto &c : cases) {
      account_request request;
      in_addr address{};
      if (c.address) inet_pton(AF_INET, c.address, &address);
      request.client_address = address.s_addr;
      account_request_scope session(request);
      EXPECT_EQ(accounts_check_in(*backend, "rhost-user", nullptr, "Rhost-Secret-7731"), c.right)
          << (c.address ? c.address : "no address");
    }
    return testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// A burst of refusals from many addresses at once, with a few right
// logins among them: every session is answered, the right ones log in
// although every helper is busy with refusals, and the host never holds
// more helpers than one per account thread (HASH_WORKERS 4: 8 helpers).
TEST(PamBackend, ABurstOfRefusalsFromManyAddressesLeavesRightLoginsAndTheHelperBound) {
  if (geteuid() != 0) GTEST_SKIP() << "system accounts need root (inside a private mount namespace)";
  TempDir dir;
  const int status = run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return child_skipped;
    if (!pam_add_user("burst-user") || !halvern_test::pam_set_system_password("burst-user", "Burst-Secret-7731"))
      return 10;
    const passwd *nobody = getpwnam("nobody");
    if (!nobody) return child_skipped;
    const std::string base = dir.path() + "/base";
    chmod(dir.path().c_str(), 0711);
    if (mkdir(base.c_str(), 0700) != 0 || !write_file(base + "/HALVERN.INI", "[HOST]\nHASH_WORKERS: 4\n") ||
        chown(base.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chown((base + "/HALVERN.INI").c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      return 10;
    HostProcess host(base, {"--accounts", std::string("pam:") + service, "--host-name", "pam", "--user", "nobody"});
    EXPECT_TRUE(host.started()) << host.stderr_text();
    if (!host.started()) return 1;
    constexpr int refusals = 32, right = 4;
    std::vector<std::string> replies(refusals + right);
    std::vector<std::thread> sessions;
    for (int i = 0; i < refusals + right; ++i)
      sessions.emplace_back([&, i] {
        const std::string source = "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
        replies[i] = i < refusals ? pop_log_in("burst-ghost-" + std::to_string(i), "Wrong-7731", source).login_reply
                                  : pop_log_in("burst-user", "Burst-Secret-7731", source).login_reply;
      });
    size_t most_helpers = 0;
    for (int i = 0; i < 40; ++i) {
      most_helpers = std::max(most_helpers, helpers_of(host.pid()).size());
      usleep(100 * 1000);
    }
    for (auto &t : sessions) t.join();
    for (int i = 0; i < refusals + right; ++i)
      EXPECT_EQ(replies[i], i < refusals ? "554 Incorrect username or password.\r\n"
                                         : "200 OK, 'burst-user' logged in.\r\n")
          << i;
    EXPECT_GT(most_helpers, 0u);
    EXPECT_LE(most_helpers, 8u);
    EXPECT_EQ(pop_log_in("burst-user", "Burst-Secret-7731", "127.2.0.1").login_reply,
              "200 OK, 'burst-user' logged in.\r\n");
    return testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

}  // namespace
