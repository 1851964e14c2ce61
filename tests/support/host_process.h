// Starts `halvern-host serve` as a child process for end-to-end tests and
// watches its output.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halvern_test {

// A copy of the build's program directory (bin_dir(): the host, its
// platform library, HALVERNW.DLL, system32/) in a temporary directory that
// every user may enter and read, removed with the object. A host given
// --user loads its module after it has become that user, and a command
// run as another user is that user from exec on: from a build tree inside
// a directory only root may enter (/root), both need such a copy.
// HostProcess and run_host_command start a host given --user from one of
// their own.
class HostForAnyUser {
 public:
  HostForAnyUser();
  // halvern-host in the copy (the build's own when no copy could be made).
  const std::string &program() const { return program_; }

 private:
  TempDir top_;
  std::string program_;
};

class HostProcess {
 public:
  // Starts the host on base_dir (extra arguments appended) and waits until
  // it says that the module is running (started() tells).
  explicit HostProcess(const std::string &base_dir, const std::vector<std::string> &extra = {},
                       int wait_ms = 10000);
  ~HostProcess();  // SIGKILL if still running
  HostProcess(const HostProcess &) = delete;
  HostProcess &operator=(const HostProcess &) = delete;

  bool started() const { return started_; }
  // The line with which the host said that the module is running.
  const std::string &started_line() const { return started_line_; }
  int pid() const { return pid_; }
  void signal(int signo);
  // Waits for the process to end; its exit status (0..255), -1 for a
  // signal death, -2 when it did not end within wait_ms.
  int wait_exit(int wait_ms = 10000);
  // Waits for a line of standard output containing text; the line or "".
  std::string wait_stdout_line(const std::string &text, int wait_ms = 5000);
  // Standard error seen so far (read without waiting).
  std::string stderr_text();
  // Waits until standard error holds text; whether it came within wait_ms.
  bool stderr_shows(const std::string &text, int wait_ms = 10000);
  // Waits until the host says that it listens on every port it serves
  // (started() comes earlier: the module runs before its ports are open).
  bool listening(int wait_ms = 20000) { return stderr_shows("halvern-host: listening on port 106\n", wait_ms); }

 private:
  void drain(int fd, std::string &into, int wait_ms);
  std::unique_ptr<HostForAnyUser> copy_;  // outlives the host: the destructor ends it first
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool started_ = false;
  std::string started_line_;
  bool exited_ = false;
  bool out_closed_ = false;  // the host's standard output reached its end
  std::string out_;
  std::string err_;
};

// Runs `halvern-host ARGS...` as the user uid:gid (no supplementary
// groups), from a copy that user can reach; uid -1 runs it as the test's
// own user. Answers the exit status (128 + signal for a signal death, 125
// when the user could not be taken on) and fills output with standard
// output and standard error together.
int run_host_command_as(unsigned uid, unsigned gid, const std::vector<std::string> &args, std::string *output);

// While one lives, the hosts started (HostProcess, run_host_command) see
// their standard error as the journal's stream, and so lead their lines
// with the journal's priority prefix ("<4>halvern-host: ...").
struct HostUnderTheJournal {
  HostUnderTheJournal() { setenv("JOURNAL_STREAM", "stderr", 1); }
  ~HostUnderTheJournal() { unsetenv("JOURNAL_STREAM"); }
  HostUnderTheJournal(const HostUnderTheJournal &) = delete;
  HostUnderTheJournal &operator=(const HostUnderTheJournal &) = delete;
};

// Runs `halvern-host ARGS...` with standard input text; answers the exit
// status and fills output with standard output (and errors with standard
// error, when given; otherwise the child's standard error is the test's).
int run_host_command(const std::vector<std::string> &args, const std::string &input = "",
                     std::string *output = nullptr, std::string *errors = nullptr);

// The child processes of parent (its main thread's) whose name is name.
std::vector<int> children_named(int parent, const std::string &name);

}  // namespace halvern_test
