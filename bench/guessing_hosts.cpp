#include "guessing_hosts.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "guessing.h"
#include "host/accounts/accounts.h"
#include "server_process.h"

bool guessing_write_ini(const std::string &base_dir, const std::string &text) {
  FILE *ini = std::fopen((base_dir + "/HALVERN.INI").c_str(), "w");
  if (!ini) return false;
  const bool written = std::fputs(text.c_str(), ini) >= 0;
  return std::fclose(ini) == 0 && written;
}

int guessing_run_program(const std::vector<std::string> &argv, const std::string &log_path, int wait_ms) {
  const int pid = start_server(argv, log_path);
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

bool guessing_make_account(const std::string &backend_name, const std::string &base_dir, const std::string &account,
                           const std::string &password) {
  if (backend_name == "file") return accounts_set(base_dir.c_str(), account.c_str(), password.c_str()) == 1;
  accounts_config config;
  config.backend_name = backend_name;
  config.base_dir = base_dir;
  std::string error;
  auto backend = accounts_open(config, &error);
  return backend && accounts_set_in(*backend, account.c_str(), password.c_str()) == 1;
}

guessing_host guessing_start_host(const std::string &host_program, const std::string &base_dir,
                                  const std::string &host_name, const std::vector<std::string> &extra, int netns_fd,
                                  const std::string &log_path) {
  guessing_host host;
  host.netns_fd = netns_fd;
  std::vector<std::string> argv = {host_program, "serve", "--base-dir", base_dir, "--host-name", host_name};
  argv.insert(argv.end(), extra.begin(), extra.end());
  guessing_in_namespace(netns_fd, [&] {
    host.pid = start_server(argv, log_path);
    if (!wait_until_listening(host.pid, 106, 15000)) {
      stop_server(host.pid);
      host.pid = -1;
    }
  });
  return host;
}

void guessing_stop_host(guessing_host &host) {
  stop_server(host.pid);
  host.pid = -1;
}
