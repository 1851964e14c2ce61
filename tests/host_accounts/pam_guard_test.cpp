// What the pam: back end lets through, seen from the network and from the
// configuration, with pam_unix on system accounts in a private copy of
// /etc (pam_fixture.h) and the host serving as nobody: root, system
// accounts and accounts outside the uid range never log in, even with
// their right passwords; a weak new password is refused as passwd refuses
// it for the user, and PAM's reason reaches the event log; an unknown name
// is refused in the same time as a known one; and PAM settings in a
// HALVERN.INI that the service user could write are refused.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host_accounts/account_fixture.h"
#include "host_accounts/pam_fixture.h"
#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::pam_add_user;
using halvern_test::pam_child_skipped;
using halvern_test::pam_private_etc;
using halvern_test::pam_set_system_password;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::pop_session;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::run_in_child;
using halvern_test::TempDir;
using halvern_test::write_file;

const std::string backend = std::string("pam:") + halvern_test::pam_test_service;
constexpr char logged_in[] = "200 OK, '%s' logged in.\r\n";
constexpr char refused[] = "554 Incorrect username or password.\r\n";

std::string logged_in_reply(const std::string &name) {
  char text[300];
  std::snprintf(text, sizeof text, logged_in, name.c_str());
  return text;
}

// A base directory for a host serving as nobody, inside a directory it may
// pass through. "" when nobody is missing or the directory cannot be made.
std::string nobody_base(const TempDir &dir) {
  const passwd *nobody = getpwnam("nobody");
  if (!nobody) return "";
  const std::string base = dir.path() + "/base";
  chmod(dir.path().c_str(), 0711);
  if (mkdir(base.c_str(), 0700) != 0 || chown(base.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "";
  return base;
}

// Runs body in a child with the private /etc; skips where that cannot be.
void in_private_etc(const std::function<int(const TempDir &)> &body) {
  if (geteuid() != 0) GTEST_SKIP() << "system accounts need root (inside a private mount namespace)";
  TempDir dir;
  const int status = run_in_child([&]() -> int {
    if (!pam_private_etc(dir.path())) return pam_child_skipped;
    return body(dir);
  });
  if (status == pam_child_skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

TEST(PamGuard, RootSystemAndOutOfRangeAccountsNeverLogInAndAWeakNewPasswordIsRefused) {
  in_private_etc([](const TempDir &dir) -> int {
    const std::string base = nobody_base(dir);
    if (base.empty()) return pam_child_skipped;
    struct account {
      const char *name;
      long uid;  // -1: the next free one (1000 up)
      const char *password;
      bool in_default_range;
    } const accounts[] = {
        {"root", -2, "Root-Secret-7731", false},
        {"daemon", -2, "Daemon-Secret-7731", false},
        {"guard-low", 999, "Low-Secret-7731", false},
        {"guard-high", 60000, "High-Secret-7731", false},
        {"guard-root-alias", 0, "Alias-Secret-7731", false},
        {"guard-user", -1, "Guard-Secret-7731", true},
    };
    for (const auto &a : accounts) {
      if (a.uid != -2 && !pam_add_user(a.name, a.uid)) return 10;
      if (!pam_set_system_password(a.name, a.password)) return 10;
    }
    const std::string shadow_before = read_file("/etc/shadow");

    // passwd, run by root, sets no password outside the range either.
    for (const char *name : {"root", "daemon", "guard-root-alias"})
      EXPECT_EQ(run_host_command({"passwd", "--base-dir", base, "--accounts", backend, name}, "Taken-Over-7731\n"), 1)
          << name;
    EXPECT_TRUE(read_file("/etc/shadow") == shadow_before) << "passwd changed a password outside the range";

    {
      HostProcess host(base, {"--accounts", backend, "--host-name", "pam", "--user", "nobody"});
      EXPECT_TRUE(host.started()) << host.stderr_text();
      if (!host.started()) return 1;
      int address = 2;  // each login from its own address, so that no refusal slows the next
      for (const auto &a : accounts) {
        pop_session s = pop_log_in(a.name, a.password, "127.0.0." + std::to_string(address++));
        EXPECT_EQ(s.login_reply, a.in_default_range ? logged_in_reply(a.name) : refused) << a.name;
        if (a.in_default_range) continue;
        // Not even a change: a session that is not logged in cannot send NEWPASS.
        EXPECT_NE(pop_new_password(s, "Taken-Over-7731"), "200 OK, password changed.\r\n") << a.name;
      }
      EXPECT_TRUE(read_file("/etc/shadow") == shadow_before) << "a session changed a password outside the range";

      // A weak new password is refused as passwd refuses it for the user,
      // with PAM's reason in the event log (and no password there).
      pop_session s = pop_log_in("guard-user", "Guard-Secret-7731", "127.0.1.1");
      EXPECT_EQ(s.login_reply, logged_in_reply("guard-user"));
      EXPECT_EQ(pop_new_password(s, "abc"), "554 Error changing password.\r\n");
      EXPECT_EQ(run_host_command({"check", "--base-dir", base, "--accounts", backend, "guard-user"}, "abc\n"), 1);
      const std::string events = read_file(base + "/events.log");
      EXPECT_NE(events.find("6000 20 PAM for 'guard-user': "), std::string::npos) << events;
      EXPECT_EQ(events.find("abc"), std::string::npos) << events;
      EXPECT_EQ(events.find("Guard-Secret-7731"), std::string::npos) << events;

      // A good one is taken.
      pop_session again = pop_log_in("guard-user", "Guard-Secret-7731", "127.0.1.2");
      EXPECT_EQ(again.login_reply, logged_in_reply("guard-user"));
      EXPECT_EQ(pop_new_password(again, "Orbit-Lantern-5092"), "200 OK, password changed.\r\n");
      EXPECT_EQ(run_host_command({"check", "--base-dir", base, "--accounts", backend, "guard-user"},
                                 "Orbit-Lantern-5092\n"),
                0);
    }

    // The range comes from the command line too; uid 0 is never in it.
    {
      HostProcess host(base, {"--accounts", backend, "--host-name", "pam", "--user", "nobody", "--pam-first-uid",
                              "999", "--pam-last-uid", "60000"});
      EXPECT_TRUE(host.started()) << host.stderr_text();
      for (const char *name : {"guard-low", "guard-high"}) {
        const std::string password = std::string(name) == "guard-low" ? "Low-Secret-7731" : "High-Secret-7731";
        EXPECT_EQ(pop_log_in(name, password, "127.0.2.1").login_reply, logged_in_reply(name)) << name;
      }
      EXPECT_EQ(pop_log_in("guard-root-alias", "Alias-Secret-7731", "127.0.2.2").login_reply, refused);
    }
    std::string errors;
    EXPECT_EQ(run_host_command({"check", "--base-dir", base, "--accounts", backend, "--pam-first-uid", "0", "root"},
                               "Root-Secret-7731\n", nullptr, &errors),
              2);
    EXPECT_NE(errors.find("PAM_FIRST_UID (--pam-first-uid) must be a uid from 1"), std::string::npos) << errors;
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The whole PopPass refusal (USER, PASS, the reply) takes as long for a
// name that does not exist, and for an account outside the range, as for a
// real account with a wrong password, with pam_unix's own failure delay in
// the stack. A security property, asserted with a 20 % margin.
TEST(PamGuard, AnUnknownNameIsRefusedInTheSameTimeAsAKnownOne) {
  in_private_etc([](const TempDir &dir) -> int {
    const std::string base = nobody_base(dir);
    if (base.empty()) return pam_child_skipped;
    constexpr int samples = 3;
    for (int i = 0; i < samples; ++i) {
      if (!pam_add_user("timing-known-" + std::to_string(i))) return 10;
      if (!pam_set_system_password("timing-known-" + std::to_string(i), "Known-Secret-7731")) return 10;
    }
    HostProcess host(base, {"--accounts", backend, "--host-name", "pam", "--user", "nobody"});
    EXPECT_TRUE(host.started()) << host.stderr_text();
    if (!host.started()) return 1;
    std::vector<double> known, unknown, outside;
    const auto refusal_time = [](const std::string &name, const std::string &source) {
      const auto start = std::chrono::steady_clock::now();
      const std::string reply = pop_log_in(name, "Wrong-Secret-7731", source).login_reply;
      EXPECT_EQ(reply, refused) << name;
      return seconds_since(start);
    };
    for (int i = 0; i < samples; ++i) {
      const std::string n = std::to_string(i);
      known.push_back(refusal_time("timing-known-" + n, "127.0.3." + std::to_string(i + 1)));
      unknown.push_back(refusal_time("timing-ghost-" + n, "127.0.4." + std::to_string(i + 1)));
      outside.push_back(refusal_time(i % 2 ? "root" : "daemon", "127.0.5." + std::to_string(i + 1)));
    }
    const double k = median(known), u = median(unknown), o = median(outside);
    std::printf("refusal times (median of %d): known %.3f s, unknown %.3f s, outside the range %.3f s\n", samples, k,
                u, o);
    std::fflush(stdout);
    EXPECT_LE(std::abs(k - u), 0.2 * std::max(k, u)) << "known " << k << " s, unknown " << u << " s";
    EXPECT_LE(std::abs(k - o), 0.2 * std::max(k, o)) << "known " << k << " s, outside the range " << o << " s";
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

// HALVERN.INI in the base directory, as the cases make it: its owner, its
// mode, and whether it is a symbolic link to a root-owned file.
struct ini_case {
  const char *what;
  const char *text;
  bool owned_by_nobody;
  mode_t mode;
  bool symlink;
  const char *accounts_option;  // given on the command line as well, or null
  bool starts;
  bool user_logs_in;  // the service's own account logs in with its password, and not without
  const char *refused_key;  // the key the message names when it does not start
};

TEST(PamGuard, PamSettingsComeOnlyFromTheCommandLineOrARootOwnedConfiguration) {
  in_private_etc([](const TempDir &dir) -> int {
    const std::string base = nobody_base(dir);
    if (base.empty()) return pam_child_skipped;
    const passwd *nobody = getpwnam("nobody");
    if (!pam_set_system_password("root", "Root-Secret-7731") || !pam_add_user("ini-user") ||
        !pam_set_system_password("ini-user", "Ini-Secret-7731"))
      return 10;
    const std::string su = "[HOST]\nACCOUNTS: pam:su\n";
    const std::string ours = "[HOST]\nACCOUNTS: " + backend + "\n";
    const ini_case cases[] = {
        {"the service user's file naming pam:su", su.c_str(), true, 0600, false, nullptr, false, false, "ACCOUNTS"},
        {"a root-owned file others may write", su.c_str(), false, 0666, false, nullptr, false, false, "ACCOUNTS"},
        {"a link to a root-owned file", su.c_str(), false, 0600, true, nullptr, false, false, "ACCOUNTS"},
        {"the service user's file widening the range", "[HOST]\nPAM_FIRST_UID: 1\n", true, 0600, false,
         backend.c_str(), false, false, "PAM_FIRST_UID"},
        {"the service user's file naming the file back end", "[HOST]\nACCOUNTS: file\n", true, 0600, false,
         nullptr, true, false, nullptr},
        {"the service user's file, the back end on the command line", su.c_str(), true, 0600, false,
         backend.c_str(), true, true, nullptr},
        {"a root-owned file", ours.c_str(), false, 0640, false, nullptr, true, true, nullptr},
        // The administrator's choice, and still no way in without a
        // password: pam_rootok sees the account's uid, not root's.
        {"a root-owned file naming pam:su", su.c_str(), false, 0644, false, nullptr, true, true, nullptr},
    };
    const std::string ini = base + "/HALVERN.INI";
    const std::string target = dir.path() + "/root-owned.ini";
    for (const auto &c : cases) {
      unlink(ini.c_str());
      const std::string &file = c.symlink ? target : ini;
      if (!write_file(file, c.text) || chmod(file.c_str(), c.mode) != 0) return 10;
      if (c.owned_by_nobody && chown(file.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return 10;
      if (c.symlink && symlink(target.c_str(), ini.c_str()) != 0) return 10;
      std::vector<std::string> args = {"--host-name", "pam", "--user", "nobody"};
      if (c.accounts_option) args.insert(args.end(), {"--accounts", c.accounts_option});
      HostProcess host(base, args);
      EXPECT_EQ(host.started(), c.starts) << c.what << "\n" << host.stderr_text();
      if (!c.starts) {
        EXPECT_EQ(host.wait_exit(), 1) << c.what;
        const std::string errors = host.stderr_text();
        const std::string key = c.refused_key;
        EXPECT_NE(errors.find("halvern-host serve: refused " + key + " '"), std::string::npos) << c.what << errors;
        EXPECT_NE(errors.find("from " + ini + ": "), std::string::npos) << c.what << errors;
        EXPECT_NE(errors.find("Give --" + std::string(key == "ACCOUNTS" ? "accounts" : "pam-first-uid") +
                              " on the command line, or make " + ini + " owned by root"),
                  std::string::npos)
            << c.what << errors;
        EXPECT_FALSE(halvern_test::port_accepts(106)) << c.what;
        continue;
      }
      // Whatever the service, root never logs in; the service user's own
      // account does where the PAM back end serves.
      EXPECT_EQ(pop_log_in("root", "anything", "127.0.6.1").login_reply, refused) << c.what;
      EXPECT_EQ(pop_log_in("root", "Root-Secret-7731", "127.0.6.2").login_reply, refused) << c.what;
      if (!c.user_logs_in) continue;
      EXPECT_EQ(pop_log_in("ini-user", "Ini-Secret-7731", "127.0.6.3").login_reply, logged_in_reply("ini-user"))
          << c.what;
      EXPECT_EQ(pop_log_in("ini-user", "anything", "127.0.6.4").login_reply, refused) << c.what;
    }
    return testing::Test::HasFailure() ? 1 : 0;
  });
}

}  // namespace
