// The host started as root gives root up: with --user it binds port 106,
// becomes that user before any session runs, and still serves logins,
// changes and a disable/enable cycle; without --user it says it keeps root.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::run_host_command;
using halvern_test::TcpClient;
using halvern_test::TempDir;

// The value of one "Key:" line of /proc/PID/status.
std::string proc_status_field(int pid, const std::string &key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

std::string ctl(const std::string &base, const std::string &request) {
  std::string output;
  run_host_command({"ctl", "--base-dir", base, request}, "", &output);
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

bool wait_for_port(bool accepting) {
  for (int i = 0; i < 100; ++i) {
    if (halvern_test::port_accepts(106) == accepting) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A base directory that only the service user owns, inside a temporary
// directory that it may pass through.
struct service_base {
  explicit service_base(const passwd &user) : path(top.file("base")) {
    chmod(top.path().c_str(), 0711);
    mkdir(path.c_str(), 0700);
    ok = run_host_command({"passwd", "--base-dir", path, "alice"}, "old-secret\n") == 0 &&
         chown(path.c_str(), user.pw_uid, user.pw_gid) == 0 &&
         chown((path + "/accounts").c_str(), user.pw_uid, user.pw_gid) == 0 &&
         chown((path + "/accounts.lock").c_str(), user.pw_uid, user.pw_gid) == 0;
  }
  TempDir top;
  std::string path;
  bool ok = false;
};

TEST(HostPrivileges, ServesAsTheGivenUserWithoutCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  service_base base(*nobody);
  ASSERT_TRUE(base.ok);

  HostProcess host(base.path, {"--user", "nobody"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  const std::string uid = std::to_string(nobody->pw_uid);
  const std::string gid = std::to_string(nobody->pw_gid);
  EXPECT_EQ(proc_status_field(host.pid(), "Uid"), "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
  EXPECT_EQ(proc_status_field(host.pid(), "Gid"), "\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid);
  EXPECT_EQ(proc_status_field(host.pid(), "CapEff"), "\t0000000000000000");
  EXPECT_EQ(proc_status_field(host.pid(), "CapPrm"), "\t0000000000000000");
  EXPECT_EQ(host.stderr_text().find("keeping root"), std::string::npos);

  {
    TcpClient client;
    ASSERT_FALSE(client.read_line().empty());
    client.send("USER alice\r\nPASS old-secret\r\nNEWPASS new-secret\r\nQUIT\r\n");
    EXPECT_EQ(client.read_line(), "300 Send current password using PASS command:\r\n");
    EXPECT_EQ(client.read_line(), "200 OK, 'alice' logged in.\r\n");
    EXPECT_EQ(client.read_line(), "200 OK, password changed.\r\n");
    EXPECT_EQ(client.read_line(), "200 Au revoir.\r\n");
  }
  // Files the host makes belong to the service user.
  struct stat st {};
  ASSERT_EQ(stat((base.path + "/events.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  ASSERT_EQ(stat((base.path + "/accounts").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);

  // Without privileges the port is given up and taken again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_NE(ctl(base.path, "disable").find(" disabled"), std::string::npos);
    EXPECT_TRUE(wait_for_port(false)) << "still accepting while disabled, round " << round;
    EXPECT_NE(ctl(base.path, "enable").find(" enabled"), std::string::npos);
    EXPECT_TRUE(wait_for_port(true)) << "not listening again, round " << round << ": " << host.stderr_text();
    EXPECT_EQ(ctl(base.path, "status").find("not listening"), std::string::npos);
  }
  TcpClient client;
  ASSERT_FALSE(client.read_line().empty());
  client.send("USER alice\r\nPASS new-secret\r\nQUIT\r\n");
  client.read_line();
  EXPECT_EQ(client.read_line(), "200 OK, 'alice' logged in.\r\n");

  // A second host on the same directory says why it stops, before it
  // would find port 106 taken.
  HostProcess second(base.path, {"--user", "nobody"}, 5000);
  EXPECT_FALSE(second.started());
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_NE(second.stderr_text().find("another host is already serving"), std::string::npos) << second.stderr_text();

  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

// On a packaged install the base directory belongs to the service user:
// passwd run as root there works as that user, so that every file it
// makes is the service's and the next start, as that user, can read it.
TEST(HostPrivileges, PasswdAsRootInTheServiceUsersDirectoryMakesTheServicesFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir top;
  ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  const std::string base = top.file("base");
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  ASSERT_EQ(chown(base.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "old-secret\n"), 0);
  DIR *dir = opendir(base.c_str());
  ASSERT_NE(dir, nullptr);
  int made = 0;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    ASSERT_EQ(fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid) << entry->d_name;
    ++made;
  }
  closedir(dir);
  EXPECT_GT(made, 0);

  HostProcess host(base, {"--user", "nobody"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  TcpClient client;
  ASSERT_FALSE(client.read_line().empty());
  client.send("USER alice\r\nPASS old-secret\r\nQUIT\r\n");
  client.read_line();
  EXPECT_EQ(client.read_line(), "200 OK, 'alice' logged in.\r\n") << host.stderr_text();

  // A directory whose owner has no name: passwd says whom to run as and
  // makes nothing.
  const uid_t stranger = 54321;
  if (getpwuid(stranger)) return;
  const std::string other = top.file("other");
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(chown(other.c_str(), stranger, stranger), 0);
  std::string errors;
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", other, "alice"}, "old-secret\n", nullptr, &errors), 2);
  EXPECT_NE(errors.find("belongs to uid 54321"), std::string::npos) << errors;
  EXPECT_NE(errors.find("run it as the owner of " + other), std::string::npos) << errors;
  EXPECT_NE(access((other + "/accounts").c_str(), F_OK), 0);
}

TEST(HostPrivileges, ReadsARootOnlyKeysetPasswordBeforeGivingUpRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  service_base base(*nobody);
  ASSERT_TRUE(base.ok);
  TempDir secrets;  // root's alone, mode 0700
  ASSERT_TRUE(halvern_test::write_file(secrets.file("keyset.pw"), "correct horse\n"));
  ASSERT_EQ(chmod(secrets.file("keyset.pw").c_str(), 0600), 0);
  HostProcess host(base.path, {"--user", "nobody", "--keyset-password-file", secrets.file("keyset.pw")});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_EQ(proc_status_field(host.pid(), "CapEff"), "\t0000000000000000");
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostPrivileges, RefusesUsersItCannotServeAs) {
  TempDir base;
  struct {
    const char *user;
    const char *message;
  } const cases[] = {
      {"no-such-user-here", "no user no-such-user-here"},
      {"root", "is root"},
  };
  for (const auto &c : cases) {
    HostProcess host(base.path(), {"--user", c.user}, 3000);
    EXPECT_FALSE(host.started()) << c.user;
    EXPECT_EQ(host.wait_exit(), 1) << c.user;
    EXPECT_NE(host.stderr_text().find(c.message), std::string::npos) << host.stderr_text();
    EXPECT_FALSE(halvern_test::port_accepts(106));
  }
}

TEST(HostPrivileges, ARootHostWithoutUserSaysItKeepsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  EXPECT_NE(host.stderr_text().find("halvern-host: running as root and keeping root"), std::string::npos)
      << host.stderr_text();
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
