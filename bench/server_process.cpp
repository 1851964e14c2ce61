/*
 * Runs a server program as a forked child and reads its use of memory and processor from /proc.
 * The pid that start_server answers is the only link between the calls; nothing is stored here.
 * The usual order is start_server, wait_until_listening, the measurements, then stop_server, which
 * also reaps the child. Figures for the server and its children come from a fresh walk over /proc
 * at each call, so they are snapshots of the processes found at that moment.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The probe is a real connection, closed at once with nothing sent, so the server sees a client
// that connects and leaves.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Looks for a line such as "VmRSS:   1234 kB" and answers 1234 for the field "VmRSS"; -1 when the
// process is gone or has no such line.
long status_field_kib(int pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == field + ":") {
      status >> value;
      return value;
    }
    // Drops the rest of the line, so that the next word read is again a key and not part of a
    // value.
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

}  // namespace

int start_server(const std::vector<std::string> &argv, const std::string &log_path) {
  const pid_t pid = ::fork();
  // The parent leaves here with the child's pid, or with -1 when fork failed; only the child runs
  // on.
  if (pid != 0) return pid;
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (log >= 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
  }
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in >= 0) ::dup2(null_in, 0);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
  // the parent, which would otherwise run and be written a second time.
  _exit(127);
}

bool wait_until_listening(int pid, int port, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(port)) return true;
    int status = 0;
    // Answers pid only once the child has ended, so a server that dies at start is noticed at the
    // next 50 ms poll instead of after the whole wait.
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void stop_server(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 20; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

namespace {

// pid and its children (the host's hashing process): the server's memory
// is theirs together.
std::vector<int> process_and_children(int pid) {
  std::vector<int> found{pid};
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only names made of digits are processes; this also keeps the std::stoi below from throwing
    // on names such as "self".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so parse after ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    int parent = 0;
    // "42 (my srv) S 7 ..." gives state S and parent 7. Only direct children match, not their own
    // children.
    if (rest >> state >> parent && parent == pid) found.push_back(std::stoi(name));
  }
  return found;
}

// The sum of a field over pid and its children; a peak is the sum of
// their peaks, which is never below the peak of the sum.
long summed_field_kib(int pid, const char *field) {
  long total = -1;
  for (const int each : process_and_children(pid)) {
    const long kib = status_field_kib(each, field);
    // The total starts at -1 so that "no process could be read" stays distinct from zero: readings
    // of 500 and 300 give 800, none gives -1.
    if (kib >= 0) total = (total < 0 ? 0 : total) + kib;
  }
  return total;
}

// utime + stime of pid in seconds, -1 when unknown.
double processor_seconds_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // After the comm: state, ppid, pgrp, session, tty, tpgid, flags, minflt,
  // cminflt, majflt, cmajflt, then utime and stime in clock ticks.
  std::istringstream rest(line.substr(close + 1));
  std::string skipped;
  for (int i = 0; i < 11; ++i) rest >> skipped;
  unsigned long long user = 0, system = 0;
  if (!(rest >> user >> system)) return -1;
  // At 100 ticks a second, 250 user and 50 system ticks give 3.0 seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

processor_seconds server_processor_seconds(int pid) {
  processor_seconds used;
  for (const int each : process_and_children(pid)) {
    const double seconds = processor_seconds_of(each);
    if (seconds < 0) continue;
    (each == pid ? used.own : used.children) += seconds;
  }
  return used;
}

long resident_kib(int pid) { return summed_field_kib(pid, "VmRSS"); }
long peak_resident_kib(int pid) { return summed_field_kib(pid, "VmHWM"); }
long own_peak_resident_kib(int pid) { return status_field_kib(pid, "VmHWM"); }

void reset_peak_memory(int pid) {
  for (const int each : process_and_children(pid)) {
    // Writing 5 makes Linux set VmHWM back to the current resident size, so a later peak covers
    // only what follows.
    std::ofstream clear("/proc/" + std::to_string(each) + "/clear_refs");
    clear << "5\n";
  }
}

bool write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out what is still buffered and can fail although fwrite succeeded. It stands
  // first so that the file is closed even when ok is false.
  return std::fclose(f) == 0 && ok;
}
