// The host trusts nothing in its base directory that it did not make: a
// directory or file that others may write or that another user owns, and a
// symbolic link where a file of its own belongs, are refused; and one base
// directory is served by one host at a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TcpClient;
using halvern_test::TempDir;
using halvern_test::write_file;

// Starts real host processes on temporary base directories and judges them by exit status, error
// output, the files they leave and their answers to a TCP client. One test spoils a directory
// before the start and expects a refusal with status 1, one swaps files for links while the host
// is serving, and one starts a second host on a directory already in use. Files outside the base
// directory serve as witnesses: if a link were followed for writing, their contents would change.
// The hosts share one TCP port, so each has to be gone before the next test needs it.
constexpr uid_t nobody_uid = 65534;

// lstat looks at the link itself, so a symbolic link to a regular file does not count as regular.
bool is_regular(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A link whose target is missing exists as well, because lstat does not follow it.
bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool link_to(const std::string &target, const std::string &path) { return symlink(target.c_str(), path.c_str()) == 0; }

TEST(HostBaseDir, RefusesWhatItCannotTrustAndNamesIt) {
  TempDir outside;
  const std::string target = outside.file("target");
  struct {
    const char *what;
    const char *named;    // the file the message names
    const char *reason;   // what the message says about it
    // Prepares the one fault of the case and tells whether that worked, so a failed setup is not
    // mistaken for a failed refusal.
    std::function<bool(const TempDir &)> spoil;
  } const cases[] = {
      {"directory writable by others", "the base directory", "writable by others (mode 0777)",
       [](const TempDir &d) { return chmod(d.path().c_str(), 0777) == 0; }},
      {"directory writable by its group", "the base directory", "writable by its group (mode 0770)",
       [](const TempDir &d) { return chmod(d.path().c_str(), 0770) == 0; }},
      {"events.log a link", "/events.log", "symbolic link",
       [&](const TempDir &d) { return link_to(target, d.file("events.log")); }},
      {"accounts a link", "/accounts", "symbolic link",
       [&](const TempDir &d) { return link_to(target, d.file("accounts")); }},
      {"POPALIAS.HVN a link", "/POPALIAS.HVN", "symbolic link",
       [&](const TempDir &d) { return link_to(target, d.file("POPALIAS.HVN")); }},
      {"diagnostic log a link", "/diag3.log", "symbolic link",
       [&](const TempDir &d) { return link_to(target, d.file("diag3.log")); }},
      {"lock file a link", "/halvern-host.lock", "symbolic link",
       [&](const TempDir &d) { return link_to(target, d.file("halvern-host.lock")); }},
      {"HALVERN.INI writable by others", "/HALVERN.INI", "writable by others (mode 0666)",
       [](const TempDir &d) {
         return write_file(d.file("HALVERN.INI"), "[HALVERNW]\n") && chmod(d.file("HALVERN.INI").c_str(), 0666) == 0;
       }},
      {"accounts of another user", "/accounts", "belongs to uid 65534",
       [](const TempDir &d) {
         // Giving a file to another user needs root's rights, so without them this case stops at
         // its setup.
         return write_file(d.file("accounts"), "") && chown(d.file("accounts").c_str(), nobody_uid, 0) == 0;
       }},
      {"control socket path a regular file", "/halvern-host.ctl", "is not a socket",
       [](const TempDir &d) { return write_file(d.file("halvern-host.ctl"), "not a socket\n"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, so the comparison after the refusal starts from known contents.
    ASSERT_TRUE(write_file(target, "root:$6$shadow-like:19000:0:99999:7:::\n"));
    TempDir base;
    ASSERT_TRUE(c.spoil(base));
    HostProcess host(base.path(), {}, 5000);
    EXPECT_FALSE(host.started());
    EXPECT_EQ(host.wait_exit(), 1);
    const std::string errors = host.stderr_text();
    EXPECT_NE(errors.find("halvern-host: refusing "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    // Nothing was followed or made.
    EXPECT_EQ(read_file(target), "root:$6$shadow-like:19000:0:99999:7:::\n");
    // A refused start must not leave a lock file behind. In the case that plants a link under this
    // name, is_regular is false as long as the link is still there.
    EXPECT_FALSE(is_regular(base.file("halvern-host.lock")));
    // One case puts a regular file at this path, so that alone may exist; anything else would mean
    // the host had made its control socket before refusing.
    EXPECT_FALSE(exists(base.file("halvern-host.ctl")) && !is_regular(base.file("halvern-host.ctl")));
    EXPECT_FALSE(halvern_test::port_accepts(106));
    // Two cases opened the directory to others; it gets its private mode back before TempDir goes
    // out of scope.
    chmod(base.path().c_str(), 0700);
  }
}

TEST(HostBaseDir, ALinkPlacedWhileServingIsNeverFollowed) {
  TempDir base;
  TempDir outside;
  const std::string target = outside.file("shadow");
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "alice"}, "right-pw-1\n"), 0);
  // A file that the link offers as accounts, with a known password.
  std::string other_accounts;
  {
    TempDir scratch;
    ASSERT_EQ(run_host_command({"passwd", "--base-dir", scratch.path(), "mallory"}, "known-pw-1\n"), 0);
    // These are real entries made by the passwd command, so mallory's password would work if the
    // host read accounts through the link. With invented contents the login would fail either way
    // and prove nothing.
    other_accounts = read_file(scratch.file("accounts"));
  }
  ASSERT_TRUE(write_file(target, other_accounts));

  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_EQ(unlink(base.file("events.log").c_str()), 0);
  ASSERT_TRUE(link_to(target, base.file("events.log")));
  host.signal(SIGHUP);  // the event log is opened again by its name
  // No signal follows this change; the login below is what makes the host turn to accounts.
  ASSERT_EQ(unlink(base.file("accounts").c_str()), 0);
  ASSERT_TRUE(link_to(target, base.file("accounts")));

  TcpClient client;
  ASSERT_FALSE(client.read_line().empty());
  // The three commands go out together, so the replies are read in the same order; the one to USER
  // is skipped.
  client.send("USER mallory\r\nPASS known-pw-1\r\nQUIT\r\n");
  client.read_line();
  // The password is the right one for the linked file, so this refusal shows that the file was not
  // used.
  EXPECT_EQ(client.read_line(), "554 Incorrect username or password.\r\n");
  EXPECT_EQ(client.read_line(), "200 Au revoir.\r\n");
  // Equal contents also show that no event was appended through the events.log link.
  EXPECT_EQ(read_file(target), other_accounts);
  // The host handles the signal in its own time, so the message is waited for before the output is
  // checked.
  host.stderr_shows("refusing", 2000);
  EXPECT_NE(host.stderr_text().find("refusing " + base.file("events.log") + ": it is a symbolic link"),
            std::string::npos)
      << host.stderr_text();
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostBaseDir, ASecondHostOnTheSameDirectoryStopsAndTouchesNothing) {
  TempDir base;
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "alice"}, "right-pw-1\n"), 0);
  // What a change cut short by a crash left behind goes at start.
  ASSERT_TRUE(write_file(base.file("accounts.new.AbC123"), "alice:$y$old\n"));
  HostProcess first(base.path());
  ASSERT_TRUE(first.started()) << first.stderr_text();
  // The leftover must be gone once the host reports that it has started, while accounts itself
  // stays: alice logs in at the end.
  EXPECT_FALSE(exists(base.file("accounts.new.AbC123")));
  {
    // The failed login puts something into the log. Reading all the replies before the log is
    // measured keeps this session from still being under way.
    TcpClient client;  // one event in the log
    ASSERT_FALSE(client.read_line().empty());
    client.send("USER alice\r\nPASS wrong\r\nQUIT\r\n");
    client.read_line();
    client.read_line();
    client.read_line();
  }
  struct stat socket_before {}, log_before {};
  ASSERT_EQ(lstat(base.file("halvern-host.ctl").c_str(), &socket_before), 0);
  ASSERT_EQ(lstat(base.file("events.log").c_str(), &log_before), 0);

  HostProcess second(base.path(), {}, 5000);
  EXPECT_FALSE(second.started());
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_NE(second.stderr_text().find("another host is already serving " + base.path()), std::string::npos)
      << second.stderr_text();

  struct stat socket_after {}, log_after {};
  ASSERT_EQ(lstat(base.file("halvern-host.ctl").c_str(), &socket_after), 0);
  ASSERT_EQ(lstat(base.file("events.log").c_str(), &log_after), 0);
  // The same inode means that the socket was not removed and made again, which would have cut the
  // first host off from its operator.
  EXPECT_EQ(socket_after.st_ino, socket_before.st_ino);
  // An unchanged size means that the second host neither emptied the log nor added its own refusal
  // to it.
  EXPECT_EQ(log_after.st_size, log_before.st_size);
  // The first host still serves, and still answers its operator.
  std::string status;
  // The command reaches the first host through the control socket in the base directory, so the
  // socket must still work and not merely exist.
  EXPECT_EQ(run_host_command({"ctl", "--base-dir", base.path(), "status"}, "", &status), 0);
  EXPECT_NE(status.find("enabled"), std::string::npos) << status;
  TcpClient client;
  ASSERT_FALSE(client.read_line().empty());
  client.send("USER alice\r\nPASS right-pw-1\r\nQUIT\r\n");
  client.read_line();
  EXPECT_EQ(client.read_line(), "200 OK, 'alice' logged in.\r\n");
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

}  // namespace
