// Typing into the terminal editor on a large file, as a person at a
// terminal sees it: `halvern-host edit` on a 60 MB file of 76-byte lines
// in a terminal of its own (a private tmux server, 80 x 24), one key at a
// time, each timed from the key sent to the screen showing it (tmux's
// capture-pane, read again and again). Then the editor's processor time
// while it waits for a key. Prints the load time, the key times (median,
// 90th percentile, worst) and the idle processor share; the goal is every
// key shown within 100 ms. Bounded: at most 60 keys, 5 s per key, a
// minute for the load.
//   halvern-editor-bench --host PATH [--quick] [--mb N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/tmux_session.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A file of about mb megabytes in numbered lines of 76 bytes; false when
// it could not be written.
bool write_big_file(const std::string &path, size_t mb) {
  const std::string line = " the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\n";
  std::ofstream out(path, std::ios::binary);
  size_t limit = mb * 1000 * 1000, written = 0;
  char number[16];
  for (int i = 0; written + line.size() + 8 <= limit; ++i) {
    std::snprintf(number, sizeof number, "%08d", i);
    out << number << line;
    written += line.size() + 8;
  }
  return static_cast<bool>(out);
}

// The screen's row 1 (the editor's first text line), or "".
std::string first_text_row(terminal_test::TmuxSession &terminal) {
  std::string screen = terminal.screen();
  size_t start = screen.find('\n');
  if (start == std::string::npos) return "";
  size_t end = screen.find('\n', start + 1);
  return screen.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The number a pid file holds, 0 when none.
int read_pid(const std::string &path) {
  std::ifstream in(path);
  int pid = 0;
  in >> pid;
  return pid;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

int run(const std::string &host, size_t mb, int keys) {
  std::string dir = std::filesystem::temp_directory_path() / "halvern-editor-bench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  struct remover {
    std::string dir;
    ~remover() { std::filesystem::remove_all(dir); }
  } remove_dir{dir};
  std::string file = dir + "/BIG.TXT";
  if (!write_big_file(file, mb)) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  std::printf("file: %zu bytes in lines of 76 bytes\n", static_cast<size_t>(std::filesystem::file_size(file)));
  auto started = clock_type::now();
  terminal_test::TmuxSession terminal(dir, terminal_test::with_pid_file(dir + "/editor.pid", host, {"edit", "BIG.TXT"}));
  if (!terminal.started() || terminal.wait_for("00000001 the quick", 60000).empty()) {
    std::fprintf(stderr, "the editor did not show the file:\n%s\n", terminal.screen().c_str());
    return 1;
  }
  double load_ms = ms_since(started);
  int pid = read_pid(dir + "/editor.pid");
  // Keys at the start of the file: each one moves the whole text after it.
  std::vector<double> key_ms;
  std::string typed;
  for (int i = 0; i < keys; ++i) {
    std::string key(1, static_cast<char>('a' + i % 26));
    typed += key;
    std::string wanted = "||" + typed + "00000000";
    auto sent = clock_type::now();
    terminal.send_keys({key});
    bool seen = false;
    while (!seen && ms_since(sent) < 5000) seen = first_text_row(terminal).rfind(wanted, 0) == 0;
    if (!seen) {
      std::fprintf(stderr, "key %d was not shown within 5 s:\n%s\n", i + 1, terminal.screen().c_str());
      return 1;
    }
    key_ms.push_back(ms_since(sent));
  }
  // How long one look at the screen takes, which every key time includes.
  auto looked = clock_type::now();
  for (int i = 0; i < 20; ++i) first_text_row(terminal);
  double look_ms = ms_since(looked) / 20;
  // Idle: shown, waiting for a key.
  long before = terminal_test::process_cpu_ms(pid);
  auto idle_start = clock_type::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  long idle_cpu = terminal_test::process_cpu_ms(pid) - before;
  double idle_ms = ms_since(idle_start);
  terminal.send_keys({"Escape"});
  terminal.wait_exit(20000);

  std::printf("load until the first lines show: %.0f ms\n", load_ms);
  std::printf("keys typed at the start of the file: %zu\n", key_ms.size());
  std::printf("  key to screen: median %.1f ms, 90th percentile %.1f ms, worst %.1f ms (one look at the screen: %.1f ms)\n",
              percentile(key_ms, 0.5), percentile(key_ms, 0.9), *std::max_element(key_ms.begin(), key_ms.end()),
              look_ms);
  std::printf("idle editor: %ld ms of processor time in %.0f ms (%.1f%% of a processor)\n", idle_cpu, idle_ms,
              100.0 * static_cast<double>(idle_cpu) / idle_ms);
  bool met = *std::max_element(key_ms.begin(), key_ms.end()) <= 100;
  std::printf("goal: every key shown within 100 ms: %s\n", met ? "met" : "NOT met");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string host;
  size_t mb = 60;
  int keys = 60;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--host") && i + 1 < argc) host = argv[++i];
    else if (!std::strcmp(argv[i], "--mb") && i + 1 < argc) mb = std::clamp<size_t>(std::strtoul(argv[++i], nullptr, 10), 1, 64);
    else if (!std::strcmp(argv[i], "--quick")) keys = 15;
    else if (!std::strcmp(argv[i], "--editor-typing")) continue;
    else {
      std::fprintf(stderr, "usage: %s --host PATH [--quick] [--mb N]\n", argv[0]);
      return 2;
    }
  }
  if (host.empty()) {
    std::fprintf(stderr, "usage: %s --host PATH [--quick] [--mb N]\n", argv[0]);
    return 2;
  }
  return run(host, mb, keys);
}
