// Hosts for the guessing runs: a base directory with its configuration
// and the attacked account, and halvern-host serving it on port 106 inside
// a network namespace, its output in a log file (nothing to drain while
// thousands of refusals are reported).
#pragma once

#include <string>
#include <vector>

// Writes HALVERN.INI in base_dir; true when written.
bool guessing_write_ini(const std::string &base_dir, const std::string &text);

// Runs program with argv (argv[0] is the program), output appended to
// log_path; its exit status, or -1 when it did not end normally within
// wait_ms (it is killed then).
int guessing_run_program(const std::vector<std::string> &argv, const std::string &log_path, int wait_ms = 60000);

// Makes account with password in the back end named backend_name ("file"
// in base_dir, or "postgresql:CONNINFO"); true when made.
bool guessing_make_account(const std::string &backend_name, const std::string &base_dir, const std::string &account,
                           const std::string &password);

struct guessing_host {
  int pid = -1;
  int netns_fd = -1;  // where it listens (-1: the caller's namespace)
};

// Starts `host_program serve --base-dir base_dir --host-name host_name`
// with extra arguments inside the namespace and waits until it accepts on
// port 106 there; pid -1 when it did not.
guessing_host guessing_start_host(const std::string &host_program, const std::string &base_dir,
                                  const std::string &host_name, const std::vector<std::string> &extra, int netns_fd,
                                  const std::string &log_path);

// SIGTERM, then SIGKILL; reaps it.
void guessing_stop_host(guessing_host &host);
