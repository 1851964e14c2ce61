// What a serving host tells its operator: a back end that cannot work
// stops it at start with the file or service named; a refused login or
// change leaves one line naming the account, the client's address and the
// reason, in a form the shipped fail2ban filter matches and a crafted name
// cannot forge; an account file that goes away is one outage, reported
// once, and its end; and no password reaches any log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

#ifndef HALVERN_SOURCE_DIR
#error HALVERN_SOURCE_DIR names the source tree, where the fail2ban filter lies
#endif

namespace {

using halvern_test::HostUnderTheJournal;
using halvern_test::HostProcess;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TcpClient;
using halvern_test::TempDir;
using halvern_test::write_file;

// USER and PASS (and NEWPASS when given) from source; the last reply.
std::string session(const std::string &user, const std::string &password, const std::string &source,
                    const std::string &new_password = "") {
  TcpClient client(106, 5000, source);
  if (!client.connected()) return "no connection";
  client.read_line();
  client.send("USER " + user + "\r\n");
  client.read_line();
  client.send("PASS " + password + "\r\n");
  std::string reply = client.read_line(20000);
  if (!new_password.empty() && reply.rfind("200 ", 0) == 0) {
    client.send("NEWPASS " + new_password + "\r\n");
    reply = client.read_line(20000);
  }
  client.send("QUIT\r\n");
  return reply;
}

size_t occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each case: what the back end is, and what the host must say on standard
// error; stops or serves on.
TEST(HostLogging, ABackEndThatCannotWorkStopsServeAtStartNamingWhatIsWrong) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("a-directory").c_str(), 0700), 0);
  const struct {
    const char *label;
    std::string accounts;  // empty: the default file back end
    bool stops;
    std::vector<std::string> said;
    bool needs_root;
  } cases[] = {
      {"missing passwd-file", "passwd-file:" + dir.file("missing"), true,
       {"cannot read " + dir.file("missing") + ": No such file or directory"}, false},
      {"passwd-file that cannot be read", "passwd-file:" + dir.file("a-directory"), true,
       {"cannot read " + dir.file("a-directory") + ": Is a directory"}, false},
      {"PAM service without a file", "pam:halvern-no-such-service", true,
       {"no PAM service file /etc/pam.d/halvern-no-such-service"}, true},
      {"database that does not answer", "postgresql:host=" + dir.file("no-server") + " dbname=halvern", true,
       {"the database does not answer"}, false},
      {"base directory without accounts yet", "", false, {"no accounts yet", "/accounts does not exist"}, false},
  };
  for (const auto &c : cases) {
    if (c.needs_root && geteuid() != 0) continue;
    TempDir base;
    std::vector<std::string> args;
    if (!c.accounts.empty()) args = {"--accounts", c.accounts};
    const auto start = std::chrono::steady_clock::now();
    HostProcess host(base.path(), args, 5000);
    if (c.stops) {
      EXPECT_FALSE(host.started()) << c.label;
      const int status = host.wait_exit(5000);
      EXPECT_GT(status, 0) << c.label;  // an exit status, not a signal or still running
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.label;
    } else {
      EXPECT_TRUE(host.started()) << c.label << host.stderr_text();
    }
    const std::string errors = host.stderr_text();
    for (const std::string &words : c.said) EXPECT_NE(errors.find(words), std::string::npos) << c.label << errors;
    // A connection string is never shown: it may hold a password.
    if (c.accounts.rfind("postgresql:", 0) == 0) {
      EXPECT_EQ(errors.find("dbname=halvern"), std::string::npos) << errors;
    }
  }
}

// As the service user: a passwd-file whose owner or group a replace could
// not keep, or whose directory it cannot write, stops serve at start with
// the reason; one in a set-group-ID directory of its group serves.
TEST(HostLogging, APasswdFileTheServiceUserCouldNotReplaceStopsServe) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  constexpr gid_t other_group = 4242;
  const struct {
    const char *label;
    uid_t file_owner;
    gid_t file_group;
    uid_t dir_owner;
    gid_t dir_group;
    mode_t dir_mode;
    const char *said;  // null: serves
    bool root_lock = false;  // a writers' lock left with root beside the file
  } cases[] = {
      {"file of root", 0, nobody->pw_gid, nobody->pw_uid, nobody->pw_gid, 0700, "belongs to uid 0"},
      {"writers' lock of root", nobody->pw_uid, nobody->pw_gid, nobody->pw_uid, nobody->pw_gid, 0700,
       "cannot open the writers' lock", true},
      {"group the user is not in", nobody->pw_uid, other_group, nobody->pw_uid, nobody->pw_gid, 0700,
       "could not keep the group 4242"},
      {"directory of root", nobody->pw_uid, nobody->pw_gid, 0, 0, 0755, "cannot write in the directory"},
      {"set-group-ID directory of the file's group", nobody->pw_uid, other_group, nobody->pw_uid, other_group,
       02770, nullptr},
  };
  for (const auto &c : cases) {
    TempDir top;
    ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
    const std::string base = top.file("base");
    const std::string pw = top.file("pw");
    const std::string users = pw + "/users";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(chown(base.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(mkdir(pw.c_str(), 0700), 0);
    ASSERT_TRUE(write_file(users, "alice:*\n"));
    ASSERT_EQ(chown(users.c_str(), c.file_owner, c.file_group), 0);
    ASSERT_EQ(chmod(users.c_str(), 0640), 0);
    if (c.root_lock) {
      ASSERT_TRUE(write_file(users + ".lock", ""));
      ASSERT_EQ(chmod((users + ".lock").c_str(), 0600), 0);
    }
    ASSERT_EQ(chown(pw.c_str(), c.dir_owner, c.dir_group), 0);
    ASSERT_EQ(chmod(pw.c_str(), c.dir_mode), 0);
    HostProcess host(base, {"--user", "nobody", "--accounts", "passwd-file:" + users}, 5000);
    const std::string errors = host.stderr_text();
    if (c.said) {
      EXPECT_FALSE(host.started()) << c.label;
      EXPECT_GT(host.wait_exit(5000), 0) << c.label;
      EXPECT_NE(errors.find(c.said), std::string::npos) << c.label << "\n" << errors;
      EXPECT_NE(errors.find(users), std::string::npos) << c.label << "\n" << errors;
    } else {
      EXPECT_TRUE(host.started()) << c.label << "\n" << errors;
    }
  }
}

// Refused logins from two addresses, a right one from a third, and names
// crafted to smuggle 10.9.9.9 into the line. fail2ban-regex with the
// shipped filter on the events.log the host wrote finds each refusal's
// address once per refusal, and nothing else.
TEST(HostLogging, RefusedLoginsNameTheAddressAndTheFail2banFilterFindsExactlyThem) {
  if (system("command -v fail2ban-regex >/dev/null 2>&1") != 0) GTEST_SKIP() << "fail2ban-regex is not installed";
  TempDir base;
  const std::string right = "right-pw-4711";
  const std::string wrong = "wrong-pw-0815";
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "alice"}, right + "\n"), 0);
  HostUnderTheJournal journal;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();

  const std::string smuggled_quote = "x' from 10.9.9.9: y";
  const std::string smuggled_line = "z\x0b" "6000 20 refused login for 'q' from 10.9.9.9: wrong password";
  const struct {
    std::string user, password, source, reply;
  } logins[] = {
      {"alice", wrong, "127.0.0.2", "554 "},
      {"alice", wrong, "127.0.0.2", "554 "},
      {smuggled_quote, wrong, "127.0.0.2", "554 "},
      {"nobody-here", wrong, "127.0.0.3", "554 "},
      {smuggled_line, wrong, "127.0.0.3", "554 "},
      {"alice", right, "127.0.0.1", "200 "},
  };
  std::vector<std::string> replies(std::size(logins));
  std::vector<std::thread> clients;
  for (size_t i = 0; i < std::size(logins); ++i)
    clients.emplace_back([&, i] { replies[i] = session(logins[i].user, logins[i].password, logins[i].source); });
  for (std::thread &t : clients) t.join();
  for (size_t i = 0; i < std::size(logins); ++i)
    EXPECT_EQ(replies[i].substr(0, 4), logins[i].reply) << logins[i].user << ": " << replies[i];

  const std::string events = read_file(base.file("events.log"));
  EXPECT_EQ(occurrences(events, " 6000 20 refused login for 'alice' from 127.0.0.2: wrong password\n"), 2u) << events;
  EXPECT_EQ(occurrences(events, " 6000 20 refused login for 'nobody-here' from 127.0.0.3: unknown name\n"), 1u)
      << events;
  EXPECT_EQ(occurrences(events, " 6000 20 refused login for 'x\\x27 from 10.9.9.9: y' from 127.0.0.2: unknown name\n"),
            1u)
      << events;
  EXPECT_EQ(occurrences(events, "refused login for 'alice' from 127.0.0.1"), 0u) << events;

  // Through the journal a refusal
  // goes at notice.
  const std::string errors = host.stderr_text();
  EXPECT_TRUE(std::regex_search(errors, std::regex(R"((^|\n)<5>[0-9-]+ [0-9:]+ 6000 20 refused login for 'alice' from 127\.0\.0\.2: wrong password\n)")))
      << errors;
  for (const std::string &text : {events, errors}) {
    EXPECT_EQ(text.find(right), std::string::npos) << text;
    EXPECT_EQ(text.find(wrong), std::string::npos) << text;
  }

  const std::string filter = std::string(HALVERN_SOURCE_DIR) + "/debian/fail2ban/filter.d/halvern.conf";
  const std::string command = "fail2ban-regex -o ip '" + base.file("events.log") + "' '" + filter + "' 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  std::vector<std::string> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) found.push_back(line);
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"};
  EXPECT_EQ(found, expected) << output << "\n" << events;
}

// A passwd-file on a small tmpfs of a private mount namespace, made
// read-only or filled while the host serves: the change is refused and
// the host's line names the account, the address, the file and the errno
// text, at warning. The scenario runs in a child that owns the mount
// namespace; it leaves the host's standard error in a file.
TEST(HostLogging, AChangeRefusedByTheFileSystemIsLoggedWithTheFileAndTheReason) {
  enum class trouble { read_only, full };
  for (const trouble kind : {trouble::read_only, trouble::full}) {
    TempDir base;
    const std::string pw = base.file("pw");
    ASSERT_EQ(mkdir(pw.c_str(), 0700), 0);
    const std::string users = pw + "/users";
    const std::string errors_file = base.file("host-errors");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", pw.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        _exit(77);
      if (run_host_command({"passwd", "--accounts", "passwd-file:" + users, "--base-dir", base.path(), "alice"},
                           "first-pw-1\n") != 0)
        _exit(10);
      int code = 0;
      {
        HostUnderTheJournal journal;
        HostProcess host(base.path(), {"--accounts", "passwd-file:" + users});
        if (!host.started()) code = 11;
        if (!code && session("alice", "first-pw-1", "127.0.0.5", "second-pw-2") != "200 OK, password changed.\r\n")
          code = 12;
        if (!code && kind == trouble::read_only &&
            mount(nullptr, pw.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
          code = 77;
        if (!code && kind == trouble::full) {
          const int fd = open((pw + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
          static const char block[4096] = {};
          while (write(fd, block, sizeof block) > 0) {
          }
          close(fd);
        }
        if (!code && session("alice", "second-pw-2", "127.0.0.5", "third-pw-3") != "554 Error changing password.\r\n")
          code = 13;
        write_file(errors_file, host.stderr_text());
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string errno_text = kind == trouble::read_only ? "Read-only file system" : "No space left on device";
    const std::string events = read_file(base.file("events.log"));
    const std::regex refusal("6000 20 refused change for 'alice' from 127\\.0\\.0\\.5: cannot [a-z ]+ " + pw +
                             "/users[^ ]*: " + errno_text + "\n");
    EXPECT_TRUE(std::regex_search(events, refusal)) << events;
    const std::string errors = read_file(errors_file);
    EXPECT_NE(errors.find("<4>"), std::string::npos) << errors;
    EXPECT_TRUE(std::regex_search(errors, std::regex("<4>[^\n]*refused change for 'alice'"))) << errors;
    for (const std::string &text : {events, errors})
      for (const char *secret : {"first-pw-1", "second-pw-2", "third-pw-3"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

// A passwd-file taken away while the host serves: logins are refused as an
// outage, reported once with the file and the errno text, and its end
// when the file is back; the refusals meanwhile are no refused logins.
TEST(HostLogging, APasswdFileThatGoesAwayIsOneOutageNamingItAndItsEnd) {
  TempDir base;
  const std::string users = base.file("users");
  ASSERT_EQ(run_host_command({"passwd", "--accounts", "passwd-file:" + users, "--base-dir", base.path(), "alice"},
                             "alice-pw-9\n"),
            0);
  HostUnderTheJournal journal;
  HostProcess host(base.path(), {"--accounts", "passwd-file:" + users});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_EQ(rename(users.c_str(), base.file("away").c_str()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(session("alice", "alice-pw-9", "127.0.0.6").substr(0, 4), "554 ");
  ASSERT_EQ(rename(base.file("away").c_str(), users.c_str()), 0);
  EXPECT_EQ(session("alice", "alice-pw-9", "127.0.0.6"), "200 OK, 'alice' logged in.\r\n");

  const std::string events = read_file(base.file("events.log"));
  EXPECT_EQ(occurrences(events, "the passwd-file accounts cannot be asked (cannot read " + users +
                                    ": No such file or directory)"),
            1u)
      << events;
  EXPECT_EQ(occurrences(events, "the passwd-file accounts answer again"), 1u) << events;
  EXPECT_EQ(occurrences(events, "refused login for"), 0u) << events;
  EXPECT_NE(host.stderr_text().find("<3>halvern-host: HalvernW: the passwd-file accounts cannot be asked"),
            std::string::npos)
      << host.stderr_text();
}

}  // namespace
