/*
 * Runs the halvern-host program in forked children, so that tests can read what it prints and see
 * how it ends. HostProcess keeps a "serve" host in the background and collects its two streams in
 * buffers whenever a wait or query method drains them; the run_host_command functions block until
 * one command has ended. Each child puts pipe ends on its standard descriptors and then goes
 * through exec_host. The parent closes its own copies of the write ends, since a reader sees end
 * of file only when no writer is left.
 */
#include "support/host_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace halvern_test {
namespace {

std::string host_program() { return bin_dir() + "/halvern-host"; }

// A test under HostUnderTheJournal: the child's standard error (the pipe the
// test reads) is named the journal's stream, as a service manager names it.
void name_stderr_the_journal() {
  // The value "stderr" is a placeholder that becomes device:inode of descriptor 2, such as
  // "14:5021". This has to run after the child's dup2 calls, or it would name the test's own
  // standard error.
  const char *named = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (!named || std::string(named) != "stderr" || fstat(2, &status) != 0) return;
  setenv("JOURNAL_STREAM", (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)).c_str(), 1);
}

// A host told to become another user must find its module and libraries
// after the drop: such a host runs from a copy (kept in copy) that the
// user can reach. The program's path, chosen before a fork.
std::string program_for(const std::vector<std::string> &args, std::unique_ptr<HostForAnyUser> &copy) {
  // Only the separate word "--user" counts; "--user=name" would not match. Without it copy stays
  // empty and the build's own program is used.
  for (const std::string &a : args)
    if (a == "--user") {
      copy = std::make_unique<HostForAnyUser>();
      return copy->program();
    }
  return host_program();
}

// Called in a forked child.
[[noreturn]] void exec_host(std::string program, const std::vector<std::string> &args) {
  name_stderr_the_journal();
  // argv holds pointers into program and the local copy of args, so both must stay unchanged until
  // execv.
  std::vector<char *> argv;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and buffered output that the
  // child inherited from the test.
  _exit(127);
}

// Gives the exit code, or -1 for a child that a signal ended.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

HostForAnyUser::HostForAnyUser() {
  namespace fs = std::filesystem;
  const std::string bin = top_.file("bin");
  // Hard links where the build tree shares the file system, else copies;
  // files and folders keep the build's modes (0755), only the temporary
  // directory itself starts as 0700.
  std::error_code error;
  fs::copy(bin_dir(), bin, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
  if (error) {
    // The failed attempt may have left part of the tree, which would get in the way of the second
    // copy. That copy sets error afresh, so the checks below judge it alone.
    fs::remove_all(bin, error);
    fs::copy(bin_dir(), bin, fs::copy_options::recursive, error);
  }
  // Without search permission on the top directory another user could not reach the program,
  // whatever the modes below it.
  if (!error) fs::permissions(top_.path(), fs::perms(0755), error);
  program_ = error ? host_program() : bin + "/halvern-host";
}

// Returns once the host has printed a line with "is running", has closed its output, or wait_ms
// has passed; started_ is true only in the first case.
HostProcess::HostProcess(const std::string &base_dir, const std::vector<std::string> &extra, int wait_ms) {
  int out[2], err[2];
  std::vector<std::string> args = {"serve", "--base-dir", base_dir};
  args.insert(args.end(), extra.begin(), extra.end());
  // copy_ is a member so that the copied program files last as long as this object.
  const std::string program = program_for(args, copy_);
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    exec_host(program, args);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  // drain reads until nothing is left, which would block on a quiet host if the descriptors were
  // not non-blocking.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  started_line_ = wait_stdout_line("is running", wait_ms);
  started_ = !started_line_.empty();
}

HostProcess::~HostProcess() {
  // A host already reaped by wait_exit is skipped, because its process id may by now belong to
  // another process.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void HostProcess::signal(int signo) {
  if (pid_ > 0 && !exited_) kill(pid_, signo);
}

// Polls every 10 ms and returns the exit code, -1 for a host ended by a signal, or -2 when the
// time runs out with the host not reaped.
int HostProcess::wait_exit(int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // What the host wrote just before it ended is still in the pipes, so it is collected for
      // later queries.
      drain(out_fd_, out_, 0);
      drain(err_fd_, err_, 0);
      return decode_status(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -2;
}

// Waits up to wait_ms for the first data only, then takes everything available. A closed pipe also
// wakes poll, and the read of 0 bytes that follows marks standard output as ended.
void HostProcess::drain(int fd, std::string &into, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(n));
  if (n == 0 && fd == out_fd_) out_closed_ = true;
}

// Returns the first complete line containing text and drops it with everything before it, so
// successive calls move forward through the output. With "a\nis running\nb" buffered, a search for
// "is running" finds it at 2, returns that line and leaves "b". A match whose newline has not
// arrived yet keeps waiting.
std::string HostProcess::wait_stdout_line(const std::string &text, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    size_t at = out_.find(text);
    if (at != std::string::npos) {
      size_t start = out_.rfind('\n', at);
      start = start == std::string::npos ? 0 : start + 1;
      size_t end = out_.find('\n', at);
      if (end != std::string::npos) {
        std::string line = out_.substr(start, end - start);
        out_.erase(0, end + 1);
        return line;
      }
    }
    // A host that has ended (its output closed) says nothing more.
    if (out_closed_ || std::chrono::steady_clock::now() >= deadline) return "";
    drain(out_fd_, out_, 20);
    // Standard error is emptied too, or a host with much to log could block on a full pipe and
    // never print the awaited line.
    drain(err_fd_, err_, 0);
  }
}

std::string HostProcess::stderr_text() {
  drain(err_fd_, err_, 0);
  return err_;
}

// Searches all standard error collected so far and consumes nothing, so the same text can be found
// again. The check comes before the deadline, so even a wait of 0 looks once.
bool HostProcess::stderr_shows(const std::string &text, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (stderr_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int run_host_command(const std::vector<std::string> &args, const std::string &input, std::string *output,
                     std::string *errors) {
  int in[2], out[2], err[2];
  std::unique_ptr<HostForAnyUser> copy;
  const std::string program = program_for(args, copy);
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Without errors the child keeps the test's standard error; its copies of the err pipe close
    // at exec, and the loop below then sees end of file there.
    if (errors) dup2(err[1], 2);
    exec_host(program, args);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A command that ends without reading its input must not take the test
  // down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  ssize_t ignored = write(in[1], input.data(), input.size());
  (void)ignored;
  ::close(in[1]);
  // Both streams at once, so that neither pipe fills while the other is read.
  std::string text[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0 && poll(fds, 2, -1) > 0) {
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !fds[k].revents) continue;
      char buffer[4096];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        text[k].append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[k].fd);
        // poll ignores a negative descriptor, so the finished stream drops out while the other is
        // still read.
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text[0];
  if (errors) *errors = text[1];
  return decode_status(status);
}

// Lists the children of the parent's main thread whose command name equals name. The kernel cuts
// that name to 15 characters, so a longer name never matches. A child that vanishes before its
// comm is read is skipped.
std::vector<int> children_named(int parent, const std::string &name) {
  std::vector<int> found;
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  for (int child; list >> child;) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string comm_name;
    if (std::getline(comm, comm_name) && comm_name == name) found.push_back(child);
  }
  return found;
}

// Runs the command with both output streams in one pipe, so output holds them in the order
// written. A uid of -1 keeps the current user.
int run_host_command_as(unsigned uid, unsigned gid, const std::vector<std::string> &args, std::string *output) {
  // The copy is made before the fork and outlives the child.
  const HostForAnyUser host;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    // The user id goes last, because giving it up also takes away the right to change the groups.
    // A failed step ends the child with 125 before the host can run as the wrong user.
    if (uid != static_cast<unsigned>(-1) &&
        (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
      _exit(125);
    exec_host(host.program(), args);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  // A signal shows as 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace halvern_test
