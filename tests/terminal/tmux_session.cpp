/*
 * Drives a program inside a tmux window by running the tmux client as a child process for each
 * step. The constructor starts a server on a socket in the given directory, and later calls reach
 * that same server through the socket. Waiting is done by polling the captured screen. The exit
 * status travels as text too: the window's shell prints it and wait_exit parses it back.
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char **environ;

namespace terminal_test {

int run_program(const std::vector<std::string> &argv, std::string *output) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps only its standard
  // streams and not the pipe's own descriptors.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or the loop below would never see end of
  // file.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return -1;
  }
  char buffer[4096];
  ssize_t n;
  // Drained before waitpid, because a child blocked on a full pipe would never exit.
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    if (output) output->append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string with_pid_file(const std::string &pid_file, const std::string &program,
                          const std::vector<std::string> &arguments) {
  auto quoted = [](const std::string &word) {
    std::string out(1, '\'');
    return out.append(word).append(1, '\'');
  };
  // The first word after the script becomes $0, here the pid file, and the rest become "$@". exec
  // keeps the process id that $$ wrote.
  std::string command = "sh -c 'echo $$ >\"$0\"; exec \"$@\"' ";
  command.append(quoted(pid_file)).append(1, ' ').append(quoted(program));
  for (const std::string &argument : arguments) command.append(1, ' ').append(quoted(argument));
  return command;
}

TmuxSession::TmuxSession(const std::string &dir, const std::string &shell_command) : socket_(dir + "/tmux.socket") {
  // The terminal type that tells ncurses tmux's shifted keys.
  std::string wrapped = "cd '" + dir + "' && TERM=tmux-256color " + shell_command + "; echo \"[exit $?]\"; exec sleep 600";
  // The closing sleep in wrapped keeps the window alive after the command, so the exit marker can
  // still be captured.
  started_ = tmux({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", wrapped}) == 0;
}

TmuxSession::~TmuxSession() {
  if (started_) tmux({"kill-server"});
}

int TmuxSession::tmux(const std::vector<std::string> &args, std::string *output) {
  std::vector<std::string> argv = {"tmux", "-f", "/dev/null", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, output);
}

bool TmuxSession::send_keys(const std::vector<std::string> &keys) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  return tmux(args) == 0;
}

std::string TmuxSession::screen() {
  std::string out;
  tmux({"capture-pane", "-p", "-t", "0"}, &out);
  return out;
}

std::string TmuxSession::wait_for(const std::string &text, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // The screen is read at least once, even with a wait of zero.
  do {
    std::string now = screen();
    if (now.find(text) != std::string::npos) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

int TmuxSession::wait_exit(int wait_ms) {
  std::string now = wait_for("[exit ", wait_ms);
  size_t at = now.find("[exit ");
  if (at == std::string::npos) return -1;
  // "[exit " is six characters long, so "[exit 1]" is parsed from "1]" and gives 1.
  return std::atoi(now.c_str() + at + 6);
}

}  // namespace terminal_test
