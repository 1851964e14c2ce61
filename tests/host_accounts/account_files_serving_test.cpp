// A passwd-file shared with the administrator while the host serves it on
// port 106: edits made under the lock beside the file and the sessions'
// changes all survive; what a crash left beside it is gone at start; a
// passwd-file named through a symbolic link is served from its real path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pop_session.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TempDir;
using halvern_test::write_file;

constexpr int clients = 16;
constexpr int changes_per_client = 3;
constexpr int admin_edits = 60;

// A base directory whose host serves the passwd-file at path.
struct served_passwd_file {
  TempDir base;
  TempDir files;
  std::string path;

  explicit served_passwd_file(const std::string &name = "users") : path(files.file(name)) {}
  std::string accounts() const { return "passwd-file:" + path; }
  bool configure(const std::string &named) {
    return write_file(base.file("HALVERN.INI"),
                      "[HALVERNW]\nLOGIN_DELAY_MAX: 0\n[HOST]\nACCOUNTS: passwd-file:" + named + "\n");
  }
  int set(const std::string &user, const std::string &password) {
    return run_host_command({"passwd", "--base-dir", base.path(), "--accounts", accounts(), user}, password + "\n");
  }
  int check(const std::string &user, const std::string &password) {
    return run_host_command({"check", "--base-dir", base.path(), "--accounts", accounts(), user}, password + "\n");
  }
};

std::string user_name(int client) {
  std::string name = "u";
  name += std::to_string(client);
  return name;
}

std::string password_of(int client, int change) {
  return "pass-word-" + std::to_string(client) + "-" + std::to_string(change);
}

TEST(AccountFilesServing, AdminEditsUnderTheLockAndSessionChangesAllSurvive) {
  served_passwd_file f;
  ASSERT_TRUE(write_file(f.path, "# edited by hand and by the host\n"));
  ASSERT_TRUE(f.configure(f.path));
  for (int c = 0; c < clients; ++c) ASSERT_EQ(f.set(user_name(c), password_of(c, 0)), 0);
  HostProcess host(f.base.path(), {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();

  std::vector<std::string> failures[clients];
  std::vector<std::thread> sessions;
  for (int c = 0; c < clients; ++c)
    sessions.emplace_back([&, c] {
      const std::string user = user_name(c);
      for (int n = 1; n <= changes_per_client; ++n) {
        auto s = pop_log_in(user, password_of(c, n - 1));
        if (s.login_reply.rfind("200 ", 0) != 0) {
          failures[c].push_back("login " + std::to_string(n) + ": " + s.login_reply);
          return;
        }
        const std::string reply = pop_new_password(s, password_of(c, n));
        if (reply.rfind("200 ", 0) != 0) {
          failures[c].push_back("change " + std::to_string(n) + ": " + reply);
          return;
        }
      }
    });
  // The administrator's edits: appends and sed -i (a rename of sed's own)
  // in turn, each under the lock as the guide says; and the passwd command
  // of the host beside them, which takes the same lock.
  const std::string script =
      "for i in $(seq 1 " + std::to_string(admin_edits) +
      "); do if [ $((i % 2)) = 0 ]; then flock " + f.path + ".lock sh -c 'echo \"admin$0:{PLAIN}x::::::\" >> " +
      f.path + "' $i; else flock " + f.path + ".lock sed -i \"\\$a admin$i:{PLAIN}x::::::\" " + f.path +
      "; fi || exit 1; done";
  int admin_status = -1;
  std::thread admin([&] { admin_status = std::system(script.c_str()); });
  int command_status = 0;
  std::thread command([&] {
    for (int n = 1; n <= 5; ++n) command_status |= f.set("cli", "cli-pass-" + std::to_string(n));
  });
  for (auto &t : sessions) t.join();
  admin.join();
  command.join();

  EXPECT_EQ(admin_status, 0);
  EXPECT_EQ(command_status, 0);
  for (int c = 0; c < clients; ++c) EXPECT_TRUE(failures[c].empty()) << "u" << c << ": " << failures[c][0];
  const std::string text = read_file(f.path);
  for (int i = 1; i <= admin_edits; ++i)
    EXPECT_NE(text.find("\nadmin" + std::to_string(i) + ":{PLAIN}x::::::\n"), std::string::npos) << "edit " << i;
  EXPECT_EQ(text.rfind("# edited by hand and by the host\n", 0), 0u);
  for (int c = 0; c < clients; ++c)
    EXPECT_EQ(f.check(user_name(c), password_of(c, changes_per_client)), 0) << "u" << c;
  EXPECT_EQ(f.check("cli", "cli-pass-5"), 0);
}

TEST(AccountFilesServing, LeftoversBesideThePasswdFileAreGoneAfterStart) {
  served_passwd_file f;
  ASSERT_TRUE(write_file(f.path, ""));
  ASSERT_TRUE(f.configure(f.path));
  ASSERT_EQ(f.set("alice", "pw-alice-1"), 0);
  const std::string planted = f.path + ".new.Ab12Cd";
  const std::string not_ours = f.path + ".new.kept";
  ASSERT_TRUE(write_file(planted, "alice:$y$a-copy-of-every-hash\n"));
  ASSERT_TRUE(write_file(not_ours, "x\n"));
  HostProcess host(f.base.path(), {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  struct stat st;
  EXPECT_NE(lstat(planted.c_str(), &st), 0);
  EXPECT_EQ(lstat(not_ours.c_str(), &st), 0);
  EXPECT_NE(host.stderr_text().find("removed 1 temporary account file left by an earlier run"), std::string::npos)
      << host.stderr_text();
}

TEST(AccountFilesServing, APasswdFileNamedThroughALinkIsServedFromItsRealPath) {
  served_passwd_file f;
  ASSERT_TRUE(write_file(f.path, ""));
  ASSERT_TRUE(f.configure(f.path));
  ASSERT_EQ(f.set("alice", "first-pw-1"), 0);
  TempDir etc;
  const std::string named = etc.file("users");
  ASSERT_EQ(symlink(f.path.c_str(), named.c_str()), 0);
  ASSERT_TRUE(f.configure(named));
  HostProcess host(f.base.path(), {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_NE(host.stderr_text().find("passwd-file " + named + " is " + f.path + ": serving that file"),
            std::string::npos)
      << host.stderr_text();

  auto s = pop_log_in("alice", "first-pw-1");
  ASSERT_EQ(s.login_reply.rfind("200 ", 0), 0u) << s.login_reply;
  EXPECT_EQ(pop_new_password(s, "second-pw-2").rfind("200 ", 0), 0u);
  // The change went into the real file, the link is still the link, and
  // the lock and temporaries are beside the real file.
  struct stat st;
  ASSERT_EQ(lstat(named.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(lstat((f.path + ".lock").c_str(), &st), 0);
  EXPECT_NE(lstat((named + ".lock").c_str(), &st), 0);
  EXPECT_EQ(f.check("alice", "second-pw-2"), 0);
}

}  // namespace
