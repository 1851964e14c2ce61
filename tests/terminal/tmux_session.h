// A program run in a terminal of its own: a private tmux server (its own
// socket, no configuration file) with one 80 x 24 window, typed into with
// send-keys and read with capture-pane.
#pragma once

#include <string>
#include <vector>

#include "support/process_cpu.h"

namespace terminal_test {

class TmuxSession {
 public:
  // Runs shell_command in the session's window, in directory dir; the
  // server's socket lives in dir too. When the command ends, "[exit N]"
  // shows in the window, and the window stays.
  TmuxSession(const std::string &dir, const std::string &shell_command);
  ~TmuxSession();  // ends the server
  TmuxSession(const TmuxSession &) = delete;
  TmuxSession &operator=(const TmuxSession &) = delete;

  bool started() const { return started_; }
  // tmux send-keys with these key names or texts ("End", "C-s", "hello").
  bool send_keys(const std::vector<std::string> &keys);
  // The window's text now.
  std::string screen();
  // Waits (up to wait_ms) until the window shows text; the screen then, or
  // "" on time-out.
  std::string wait_for(const std::string &text, int wait_ms = 20000);
  // Waits for the command to end: its exit status, or -1 on time-out.
  int wait_exit(int wait_ms = 20000);

 private:
  int tmux(const std::vector<std::string> &args, std::string *output = nullptr);
  std::string socket_;
  bool started_ = false;
};

// Runs a program with arguments (standard input from /dev/null); its exit
// status, with standard output and error together in *output.
int run_program(const std::vector<std::string> &argv, std::string *output);

using halvern_test::process_cpu_ms;

// A shell command that runs program with arguments (each single-quoted)
// after writing its process id into pid_file, the process being the
// program itself (exec), so that process_cpu_ms measures it.
std::string with_pid_file(const std::string &pid_file, const std::string &program,
                          const std::vector<std::string> &arguments);

}  // namespace terminal_test
