/*
 * Compares the cost of TLS in the host with that of stunnel in front of a minimal server.
 * run_tls_handshakes starts the servers, measures idle connections, then puts the same
 * greeting-and-QUIT load on each port in turn. measure turns one load into a row, and the closing
 * comparisons find their rows again by server and kind. Configuration, certificate and logs share
 * one temporary directory, removed at the end of a completed run.
 */
#include "tls_handshakes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_scripts.h"
#include "idle_connections.h"
#include "load_run.h"
#include "server_process.h"

namespace {

// Only the TLS port is passed to the host on its command line; this one must match the plain port
// that the host opens by itself.
constexpr int host_port = 106;
constexpr int tls_port = 1106;
constexpr int minimal_port = 10106;
constexpr int stunnel_port = 11106;
constexpr int clients = 32;
constexpr int step_timeout_ms = 25000;
constexpr char stunnel_program[] = "/usr/bin/stunnel4";
const std::string host_name = "bench";

// stunnel on loopback in front of the minimal server, with a self-signed
// RSA-2048 certificate like the host's own; its pid, or -1.
int start_stunnel(const std::string &dir) {
  // Certificate and key are joined in one file because the configuration names only cert, and
  // stunnel then looks for the key there too.
  const std::string pem = dir + "/stunnel.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + host_name + " -keyout " +
                           dir + "/stunnel.key -out " + dir + "/stunnel.crt >/dev/null 2>&1 && cat " + dir +
                           "/stunnel.crt " + dir + "/stunnel.key > " + pem;
  if (std::system(make.c_str()) != 0) return -1;
  const std::string conf = dir + "/stunnel.conf";
  // foreground keeps stunnel in the process that start_server forked. If it went to the
  // background, that pid would end, and the waiting, the measuring and the stopping would all miss
  // the real server.
  if (!write_text(conf, "foreground = yes\npid =\ndebug = 3\n[poppass]\naccept = 127.0.0.1:" +
                            std::to_string(stunnel_port) + "\nconnect = 127.0.0.1:" + std::to_string(minimal_port) +
                            "\ncert = " + pem + "\n"))
    return -1;
  const int pid = start_server({stunnel_program, conf}, dir + "/stunnel.log");
  if (pid >= 0 && wait_until_listening(pid, stunnel_port, 10000)) return pid;
  // It started but did not listen in time, so it is stopped here; the caller gets only -1 and
  // could not do it.
  if (pid >= 0) stop_server(pid);
  return -1;
}

struct row {
  const char *server;
  const char *kind;
  load_result load;
  // Stays -1 when no session succeeded, as there is then nothing to divide by.
  double processor_ms = -1;  // the server's, per successful session
};

// Reads the processor time just before and just after the load, so start-up and earlier loads drop
// out: 2.0 s before, 5.0 s after and 1000 successful sessions give 3.0 ms each. Only the server's
// own time is taken, not its children's.
row measure(const char *server, const char *kind, int pid, int port, bool tls, bool resume, int count,
            double seconds) {
  const auto greeting_quit = [](int) { return greeting_quit_script(host_name); };
  const auto no_op = [](int, bool) {};
  row r{server, kind, {}, -1};
  const double before = server_processor_seconds(pid).own;
  r.load = run_load(port, clients, count, seconds, greeting_quit, no_op, step_timeout_ms, tls, resume);
  const double after = server_processor_seconds(pid).own;
  const int done = r.load.sessions - r.load.failures;
  if (before >= 0 && after >= 0 && done > 0) r.processor_ms = (after - before) * 1000.0 / done;
  return r;
}

void print_row(const row &r) {
  char share[16] = "-";
  // 950 resumed of 1000 offered prints "95.0 %"; the dash stays when nothing was offered, which
  // also avoids a division by zero.
  if (r.load.offered > 0) std::snprintf(share, sizeof share, "%.1f %%", 100.0 * r.load.resumed / r.load.offered);
  std::printf("| %s | %s | %d | %d | %.1f | %s | %.3f | %.2f | %.2f |\n", r.kind, r.server, r.load.sessions,
              r.load.failures, r.load.rate(), share, r.processor_ms, r.load.p50_ms, r.load.p99_ms);
  if (!r.load.first_failure.empty()) std::printf("    first failure: %s", r.load.first_failure.c_str());
  // Shows each row while the next load is still running, even when the output goes to a file or
  // pipe.
  std::fflush(stdout);
}

// A zero or negative divisor gives 0, so a rate of nothing or a processor_ms of -1 prints as 0.00.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int run_tls_handshakes(const std::string &host_program, const std::string &minimal_program, bool quick) {
  const int count = quick ? 3000 : 10000;
  const double seconds = quick ? 6 : 12;
  const int idle = quick ? 100 : 400;
  char pattern[] = "/tmp/halvern-tls-XXXXXX";
  // mkdtemp writes the unique name over the X's, so pattern has to be a writable array and not a
  // pointer to a literal.
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  // Has to be in place before the host starts, as dir is handed to it as its base directory.
  if (!write_text(dir + "/HALVERN.INI", "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\nMAX_SESSIONS: 2000\n")) return 1;
  const std::string log = dir + "/servers.log";
  const int host = start_server(
      {host_program, "serve", "--base-dir", dir, "--host-name", host_name, "--tls-port", std::to_string(tls_port)}, log);
  // Both ports are needed: the plain one gives the baseline row, the TLS one the rest. The second
  // wait is shorter because it begins only once the first port answers.
  if (host < 0 || !wait_until_listening(host, host_port, 15000) || !wait_until_listening(host, tls_port, 5000)) {
    std::printf("the host did not serve ports 106 and 1106 (see %s)\n", log.c_str());
    if (host >= 0) stop_server(host);
    return 1;
  }
  // Gets the same name as the host, because one script of expected lines, built from host_name, is
  // used for both.
  const int minimal = start_server({minimal_program, std::to_string(minimal_port), host_name}, log);
  const bool minimal_up = minimal >= 0 && wait_until_listening(minimal, minimal_port, 10000);
  // -1 stands for every reason not to have stunnel, and the code below tests only that; the host's
  // rows are measured either way.
  const int stunnel = minimal_up && access(stunnel_program, X_OK) == 0 ? start_stunnel(dir) : -1;
  if (stunnel < 0) std::printf("stunnel4 is not installed or did not start: its rows are left out\n");

  // Idle connections first, while the servers are fresh.
  const idle_result idle_host = measure_idle_connections(host, tls_port, greeting_line(host_name), idle, true);
  idle_result idle_stunnel;
  if (stunnel >= 0) idle_stunnel = measure_idle_connections(stunnel, stunnel_port, greeting_line(host_name), idle, true);
  std::printf("idle TLS connections: host %.1f KiB each (%d held)", idle_host.kib_per_connection(), idle_host.opened);
  if (stunnel >= 0)
    std::printf(", stunnel %.1f KiB each (%d held; the minimal server behind it not counted)",
                idle_stunnel.kib_per_connection(), idle_stunnel.opened);
  std::printf("\n\ngreeting+QUIT at %d clients; processor time is the server's own (stunnel's, without the minimal "
              "server's)\n\n",
              clients);
  std::printf("| handshake | server | sessions | failures | sessions/s | resumed | CPU ms/session | p50 ms | p99 ms |\n"
              "|---|---|---|---|---|---|---|---|---|\n");

  std::vector<row> rows;
  rows.push_back(measure("host", "plain", host, host_port, false, false, count, seconds));
  print_row(rows.back());
  // Alternating servers, so that a drifting machine weighs on both alike.
  for (const bool resume : {false, true}) {
    // The server and kind texts are also the keys that find looks for below, so a change here has
    // to be made there too.
    rows.push_back(measure("host", resume ? "TLS resumed" : "TLS full", host, tls_port, true, resume, count, seconds));
    print_row(rows.back());
    if (stunnel < 0) continue;
    rows.push_back(
        measure("stunnel", resume ? "TLS resumed" : "TLS full", stunnel, stunnel_port, true, resume, count, seconds));
    print_row(rows.back());
  }
  // No load is running any more and the figures are already in rows. stunnel is stopped before the
  // minimal server it forwards to.
  stop_server(host);
  if (stunnel >= 0) stop_server(stunnel);
  if (minimal >= 0) stop_server(minimal);

  // Answers a pointer into rows, which holds only as long as nothing more is added to the vector.
  auto find = [&](const char *server, const char *kind) -> const row * {
    for (const row &r : rows)
      if (std::string(r.server) == server && std::string(r.kind) == kind) return &r;
    return nullptr;
  };
  // The three host rows are added on every path that gets here, so they are used without a null
  // test; stunnel's may be absent.
  const row *full = find("host", "TLS full");
  const row *resumed = find("host", "TLS resumed");
  const row *plain = find("host", "plain");
  // 9800 resumed of 10000 offered gives 0.98 and meets the goal; with none offered the share is 0
  // and the goal counts as not met.
  const double share =
      resumed->load.offered > 0 ? static_cast<double>(resumed->load.resumed) / resumed->load.offered : 0;
  std::printf("\nhost: TLS full/plain = %.2f, TLS resumed/full = %.2f; %.1f %% of offered sessions resumed (goal at "
              "least 95 %%: %s)\n",
              ratio(full->load.rate(), plain->load.rate()), ratio(resumed->load.rate(), full->load.rate()),
              100 * share, share >= 0.95 ? "met" : "NOT MET");
  std::printf("host: idle TLS connection %.1f KiB (goal at most 87 KiB: %s)\n", idle_host.kib_per_connection(),
              idle_host.kib_per_connection() <= 87 ? "met" : "NOT MET");
  // stunnel does not change during the loop, so its two rows are added together or not at all, and
  // finding the full one vouches for the resumed one.
  if (const row *st_full = find("stunnel", "TLS full")) {
    const row *st_resumed = find("stunnel", "TLS resumed");
    // At 5000 resumed sessions a second for the host and 1600 for stunnel this is about 3.13,
    // which meets the goal if the host's resumed rate is also no lower than its full rate.
    const double resumed_ratio = ratio(resumed->load.rate(), st_resumed->load.rate());
    std::printf("host/stunnel: full %.2f, resumed %.2f (goal at least 2.5 and resumed at least full: %s); processor "
                "time per full session %.2f of stunnel's\n",
                ratio(full->load.rate(), st_full->load.rate()), resumed_ratio,
                resumed_ratio >= 2.5 && resumed->load.rate() >= full->load.rate() ? "met" : "NOT MET",
                ratio(full->processor_ms, st_full->processor_ms));
  }
  std::error_code ignored;
  // With the error code, a failed removal does not throw. The answer is 0 whether or not the goals
  // were met; it tells only that the measurement was made.
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
