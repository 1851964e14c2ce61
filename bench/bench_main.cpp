// halvern-bench: load generator for the PopPass host, measured against a
// minimal thread-per-connection server in the same run. Run it in a private
// network namespace (bench/run.sh does): it starts the host on port 106 and
// the minimal server on port 10106, on loopback only.
//
//   halvern-bench --host PATH --minimal PATH [--quick] [--accounts-only | --changes | ...]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_scripts.h"
#include "guessing.h"
#include "guessing_hosts.h"
#include "host_accounts/pg_server.h"
#include "hash_ceiling.h"
#include "host/accounts/accounts.h"
#include "idle_connections.h"
#include "listen_overflows.h"
#include "load_run.h"
#include "file_size.h"
#include "ldap_rates.h"
#include "refusal_times.h"
#include "tls_handshakes.h"
#include "server_process.h"

namespace {

constexpr int host_port = 106;
constexpr int minimal_port = 10106;
constexpr int tls_port = 1106;  // the host's TLS port, beside 106
constexpr int step_timeout_ms = 25000;  // below the host's 30-second idle limit
const std::string host_name = "bench";

struct options {
  std::string host;
  std::string minimal;
  bool quick = false;
  bool greeting_only = false;  // only the greeting+QUIT rows (for profiling the accept path)
  bool guessing = false;       // only the password-guessing rows
  bool accounts_only = false;  // only the account rows (for profiling the hashing path)
  bool changes = false;        // only the change rows, longer, plain and TLS at 32 and 1,000 clients
  bool refusal_times = false;  // only the refusal times (refusal_times.h), in-process
  bool file_size = false;      // only the login rate by passwd-file size (file_size.h)
  bool ldap = false;           // only the ldap: back end's rates beside the file's (ldap_rates.h)
  bool tls_handshakes = false; // only full and resumed TLS handshakes (tls_handshakes.h)
};

struct bench_accounts {
  std::string base_dir;
  std::vector<std::string> names;
  std::vector<std::string> passwords;  // current password of each; client c owns account c
  std::vector<int> generation;
};

std::string password_for(int account, int generation) {
  return "bench-pw-" + std::to_string(account) + "-" + std::to_string(generation);
}

bool create_accounts(bench_accounts &accounts, int count) {
  accounts.names.resize(static_cast<size_t>(count));
  accounts.passwords.resize(static_cast<size_t>(count));
  accounts.generation.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    accounts.names[static_cast<size_t>(i)] = "bench-user-" + std::to_string(i);
    accounts.passwords[static_cast<size_t>(i)] = password_for(i, 0);
  }
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> workers;
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < count;)
        if (!accounts_set(accounts.base_dir.c_str(), accounts.names[static_cast<size_t>(i)].c_str(),
                          accounts.passwords[static_cast<size_t>(i)].c_str()))
          ++failed;
    });
  for (auto &w : workers) w.join();
  return failed.load() == 0;
}

void print_header() {
  std::printf("%-16s %-8s %7s %9s %8s %11s %9s %9s %9s %10s\n", "script", "server", "clients", "sessions", "failures",
              "sessions/s", "p50 ms", "p99 ms", "peak MiB", "overflows");
}

// overflows: handshakes the kernel dropped during the run because the
// server's listen queue was full.
void print_row(const char *script, const char *server, int clients, const load_result &r, long peak_kib,
               long overflows) {
  std::printf("%-16s %-8s %7d %9d %8d %11.1f %9.2f %9.2f %9.1f %10ld\n", script, server, clients, r.sessions,
              r.failures, r.rate(), r.p50_ms, r.p99_ms, peak_kib >= 0 ? static_cast<double>(peak_kib) / 1024.0 : -1.0,
              overflows);
  if (!r.first_failure.empty()) std::printf("    first failure: %s", r.first_failure.c_str());
  std::fflush(stdout);
}

// Processor time (user and system) of this process so far, in seconds.
double own_processor_seconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

const char *verdict(bool met) { return met ? "met" : "NOT MET"; }

bool parse(int argc, char **argv, options &o) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--host") && i + 1 < argc) {
      o.host = argv[++i];
    } else if (!std::strcmp(argv[i], "--minimal") && i + 1 < argc) {
      o.minimal = argv[++i];
    } else if (!std::strcmp(argv[i], "--quick")) {
      o.quick = true;
    } else if (!std::strcmp(argv[i], "--greeting-only")) {
      o.greeting_only = true;
    } else if (!std::strcmp(argv[i], "--guessing")) {
      o.guessing = true;
    } else if (!std::strcmp(argv[i], "--accounts-only")) {
      o.accounts_only = true;
    } else if (!std::strcmp(argv[i], "--changes")) {
      o.accounts_only = o.changes = true;
    } else if (!std::strcmp(argv[i], "--tls-handshakes")) {
      o.tls_handshakes = true;
    } else if (!std::strcmp(argv[i], "--refusal-times")) {
      o.refusal_times = true;
    } else if (!std::strcmp(argv[i], "--file-size")) {
      o.file_size = true;
    } else if (!std::strcmp(argv[i], "--ldap")) {
      o.ldap = true;
    } else {
      return false;
    }
  }
  return !o.host.empty() && !o.minimal.empty();
}

// The guessing rows: for each a fresh host (its counts of refused logins
// start empty) with default limits, nothing trusted, attackers from
// addresses 127.x.y.z of their own, and a user who logged in to the
// attacked account from 127.0.3.1 before the attack and logs in again
// meanwhile. Printed as rows for the README.
struct guessing_bench {
  const options &o;
  std::string base;  // a directory for the hosts' base directories and the log
  std::string log;
  const std::string account = "victim", password = "the-right-one";
  int made = 0;

  guessing_plan plan(double seconds) const {
    guessing_plan p;
    p.seconds = seconds;
    p.host_name = host_name;
    p.account = account;
    p.password = password;
    p.step_timeout_ms = step_timeout_ms;
    return p;
  }
  // A fresh base directory with the account in the file back end.
  std::string fresh_base(const std::string &ini = "[HALVERNW]\n") {
    const std::string dir = base + "/host-" + std::to_string(made++);
    std::filesystem::create_directory(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    if (!guessing_write_ini(dir, ini) || !guessing_make_account("file", dir, account, password)) return "";
    return dir;
  }
  guessing_host start(const std::string &dir, const std::vector<std::string> &extra = {}, int netns_fd = -1) {
    guessing_host host = guessing_start_host(o.host, dir, host_name, extra, netns_fd, log);
    if (host.pid < 0) std::printf("the host does not serve port 106 (see %s)\n", log.c_str());
    return host;
  }
};

// Below a table row: why the user's first failed login failed, if one did.
void print_user_failure(const user_logins &u) {
  if (!u.logged_in_before) std::printf("    the user's login before the attack failed\n");
  if (!u.first_failure.empty()) std::printf("    the user's first failed login: %s", u.first_failure.c_str());
  std::fflush(stdout);
}

std::string user_cells(const user_logins &u) {
  char text[96];
  std::snprintf(text, sizeof text, "%d of %d | %.0f | %.0f", u.ok, u.tried, u.p50_ms, u.max_ms);
  return text;
}

// Attackers from one address each against the account, each on a fresh
// host (or spread over hosts, each in its namespace, on one database).
void guessing_attack_rows(guessing_bench &b, double seconds) {
  std::printf("\n| attackers | addresses | hosts | LOGIN_DELAY_MAX | guesses | guesses/s | last half guesses/s | refused "
              "unchecked | turned away | dropped | user's logins | user's p50 ms | user's max ms |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  struct row {
    int attackers, addresses;
  };
  for (const row r : {row{1, 0}, row{64, 0}, row{990, 0}, row{1100, 55}}) {
    const std::string dir = b.fresh_base();
    guessing_host host = b.start(dir);
    if (host.pid < 0) return;
    guessing_plan p = b.plan(r.addresses ? 40 : seconds);
    p.attackers = r.attackers;
    p.addresses = r.addresses;
    if (r.addresses) p.user_every_s = 5;
    const guessing_result g = measure_guessing(p);
    guessing_stop_host(host);
    std::printf("| %d | %d | 1 file | 15 | %d | %.2f | %.2f | %d | %d | %d | %s |\n", r.attackers,
                r.addresses ? r.addresses : r.attackers, g.guesses, g.guess_rate(), g.late_rate(), g.unchecked, g.turned_away,
                g.dropped, user_cells(g.user).c_str());
    print_user_failure(g.user);
    std::fflush(stdout);
  }
}

// Hosts on one PostgreSQL database (a server of the run's own, reached
// over its Unix socket), each in its own network namespace on port 106,
// the attackers split between them; a fresh database for each row. With
// a ceiling of 2 s a shared schedule shows in the figures: one host allows
// a check every 2 s, and so do two that share it.
void guessing_database_rows(guessing_bench &b, double seconds, int attackers) {
  struct row {
    int hosts, ceiling_s;
  };
  for (const row r : {row{2, 15}, row{1, 2}, row{2, 2}}) {
    halvern_test::PgServer server;
    if (!server.failure().empty()) {
      std::printf("| %d | %d | %d postgresql | no PostgreSQL server: %s |\n", attackers, attackers, r.hosts,
                  server.failure().c_str());
      return;
    }
    const std::string backend = "postgresql:" + server.conninfo();
    const std::string ini = "[HALVERNW]\nLOGIN_DELAY_MAX: " + std::to_string(r.ceiling_s) + "\n";
    std::vector<guessing_host> hosts;
    guessing_plan p = b.plan(seconds);
    p.targets.clear();
    p.attackers = attackers;
    bool up = true;
    for (int h = 0; h < r.hosts && up; ++h) {
      const std::string dir = b.fresh_base(ini);
      if (h == 0 && (guessing_run_program({b.o.host, "accounts-init", "--base-dir", dir, "--accounts", backend}, b.log) != 0 ||
                     !guessing_make_account(backend, dir, b.account, b.password))) {
        std::printf("| %d | %d | %d postgresql | accounts-init failed (see %s) |\n", attackers, attackers, r.hosts,
                    b.log.c_str());
        return;
      }
      const int ns = guessing_new_namespace();
      hosts.push_back(b.start(dir, {"--accounts", backend}, ns));
      p.targets.push_back({106, ns});
      up = hosts.back().pid > 0;
    }
    if (up) {
      const guessing_result g = measure_guessing(p);
      std::printf("| %d | %d | %d postgresql | %d | %d | %.2f | %.2f | %d | %d | %d | %s |\n", attackers, attackers, r.hosts,
                  r.ceiling_s, g.guesses, g.guess_rate(), g.late_rate(), g.unchecked, g.turned_away, g.dropped,
                  user_cells(g.user).c_str());
      print_user_failure(g.user);
      std::fflush(stdout);
    }
    for (guessing_host &h : hosts) {
      guessing_stop_host(h);
      if (h.netns_fd >= 0) ::close(h.netns_fd);
    }
  }
}

// PASS lines sent at one instant by sessions from as many addresses, to
// one host with the file back end, then to one on a PostgreSQL database
// of the run's own (whose schedule lives in the database).
void guessing_burst_rows(guessing_bench &b, int sessions) {
  std::printf("\n| PASS lines at one instant | back end | checked and refused | within 2 s | p50 ms | max ms | refused "
              "unchecked | user's logins | user's p50 ms | user's max ms |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const bool database : {false, true}) {
    std::unique_ptr<halvern_test::PgServer> server;
    std::vector<std::string> extra;
    const std::string dir = b.fresh_base();
    if (database) {
      server = std::make_unique<halvern_test::PgServer>();
      const std::string backend = "postgresql:" + server->conninfo();
      if (!server->failure().empty() ||
          guessing_run_program({b.o.host, "accounts-init", "--base-dir", dir, "--accounts", backend}, b.log) != 0 ||
          !guessing_make_account(backend, dir, b.account, b.password)) {
        std::printf("| %d | postgresql | no database (see %s) |\n", sessions, b.log.c_str());
        return;
      }
      extra = {"--accounts", backend};
    }
    guessing_host host = b.start(dir, extra);
    if (host.pid < 0) return;
    const burst_result r = measure_pass_burst(b.plan(0), sessions);
    guessing_stop_host(host);
    std::printf("| %d | %s | %d | %d | %.0f | %.0f | %d | %s |\n", r.sessions, database ? "postgresql" : "file", r.answered,
                r.answered_within_2s, r.p50_ms, r.max_ms, r.unchecked, user_cells(r.user).c_str());
    print_user_failure(r.user);
  }
}

int run_guessing(const options &o) {
  char pattern[] = "/tmp/halvern-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  guessing_bench b{o, pattern, std::string(pattern) + "/servers.log"};
  const double seconds = o.quick ? 10 : 20;
  std::printf("password guessing against one account: attackers reconnect after every refused guess; a user who "
              "logged in before from its own address logs in once a second (every 5 s against 1,100 connections, "
              "which run 40 s); %.0f s per row, a fresh host for each\n", seconds);
  guessing_attack_rows(b, seconds);
  guessing_database_rows(b, seconds, 990);

  guessing_burst_rows(b, 900);
  {
    const std::string dir = b.fresh_base();
    guessing_host host = b.start(dir);
    if (host.pid < 0) return 1;
    const int names = o.quick ? 3000 : 10000;
    const spray_result r = measure_spray(b.plan(0), 10, names, 60);
    guessing_stop_host(host);
    // A probe: three guesses at once on the account from fresh addresses.
    std::printf("\n| guesses in 10 s before | an untouched name's PASS, ms | probe before: undelayed of 3, slowest ms | names "
                "sprayed | in s | probe after: undelayed of 3, slowest ms | user's logins | user's p50 ms | user's max ms "
                "|\n|---|---|---|---|---|---|---|---|---|\n");
    const auto probe_cells = [](const guessing_probe &p) {
      return std::to_string(p.prompt) + " (" + std::to_string(p.unchecked) + " unchecked), " +
             std::to_string(static_cast<int>(p.slowest_ms));
    };
    std::printf("| %d | %.0f | %s | %d | %.1f | %s | %s |\n", r.primed, r.undelayed_ms, probe_cells(r.before).c_str(),
                r.sprayed, r.spray_seconds, probe_cells(r.after).c_str(), user_cells(r.user).c_str());
    print_user_failure(r.user);
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(b.base, ignored);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: halvern-bench --host PATH --minimal PATH [--quick] [--greeting-only | --accounts-only | --changes | --guessing | --refusal-times | --file-size | --ldap | --tls-handshakes]\n");
    return 2;
  }
  // A thousand clients and a thousand server connections need descriptors.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
  setrlimit(RLIMIT_NOFILE, &files);
  if (o.guessing) return run_guessing(o);
  if (o.refusal_times) return run_refusal_times(o.quick);
  if (o.file_size) return run_file_size(o.host, o.quick);
  if (o.ldap) return run_ldap_rates(o.host, o.quick);
  if (o.tls_handshakes) return run_tls_handshakes(o.host, o.minimal, o.quick);

  const int max_clients = 1000;
  const std::vector<int> greeting_levels = o.quick ? std::vector<int>{32, 1000} : std::vector<int>{1, 32, 256, 1000};
  const int greeting_count = o.quick ? 5000 : 20000;
  const double bound_seconds = o.quick ? 8 : 15;
  // Whatever the servers do, the whole run ends within the budget: no
  // scenario starts sessions later than this, and each session step is
  // bounded by step_timeout_ms.
  const auto budget_end = std::chrono::steady_clock::now() + std::chrono::seconds(o.quick ? 150 : 210);
  const auto seconds_for = [&](double bound) {
    const double left = std::chrono::duration<double>(budget_end - std::chrono::steady_clock::now()).count();
    return std::max(0.0, std::min(bound, left - step_timeout_ms / 1000.0));
  };

  char pattern[] = "/tmp/halvern-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  bench_accounts accounts;
  accounts.base_dir = pattern;
  {
    FILE *ini = std::fopen((accounts.base_dir + "/HALVERN.INI").c_str(), "w");
    if (ini) {
      // All load comes from 127.0.0.1, as from a webmail front end, and a
      // client's next connection may arrive just before its last session
      // has given back its place: trust the address and leave headroom.
      std::fputs("[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\nMAX_SESSIONS: 2000\n", ini);
      std::fclose(ini);
    }
  }
  std::printf("base directory %s; creating %d accounts\n", accounts.base_dir.c_str(), max_clients);
  if (!create_accounts(accounts, max_clients)) {
    std::fprintf(stderr, "halvern-bench: cannot create the accounts\n");
    return 1;
  }
  const int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const auto hashing_ceiling = [&] {
    return o.greeting_only ? 0 : measure_hash_rate(accounts.base_dir, accounts.names[0], accounts.passwords[0], cpus, 2);
  };
  const double hash_rate_before = hashing_ceiling();
  std::printf("password checks in-process, %d threads: %.1f per second\n\n", cpus, hash_rate_before);
  // Shorter, as it is measured around every slice of every account row.
  const auto slice_ceiling = [&] {
    return measure_hash_rate(accounts.base_dir, accounts.names[0], accounts.passwords[0], cpus, 1);
  };

  const std::string log = accounts.base_dir + "/servers.log";
  const int minimal = start_server({o.minimal, std::to_string(minimal_port), host_name}, log);
  const std::vector<std::string> host_argv = {o.host, "serve", "--base-dir", accounts.base_dir, "--host-name", host_name,
                                              "--tls-port", std::to_string(tls_port)};
  int host = start_server(host_argv, log);
  const bool minimal_up = wait_until_listening(minimal, minimal_port, 10000);
  bool host_up = wait_until_listening(host, host_port, 15000);
  if (!minimal_up) std::printf("the minimal server did not start (see %s)\n", log.c_str());
  if (!host_up) std::printf("the host does not serve port 106 (see %s); host rows are skipped\n", log.c_str());

  // The host at rest, with its hashing process: the base of the memory goals.
  long host_rest_kib = host_up ? resident_kib(host) : -1;
  // Idle connections first, while both processes are fresh.
  idle_result idle_host, idle_minimal;
  if (minimal_up && !o.greeting_only && !o.accounts_only) idle_minimal = measure_idle_connections(minimal, minimal_port, greeting_line(host_name), max_clients);
  if (host_up && !o.greeting_only && !o.accounts_only) idle_host = measure_idle_connections(host, host_port, greeting_line(host_name), max_clients);
  std::printf("idle connections   server   opened  RSS before KiB  RSS after KiB  KiB per connection\n");
  if (minimal_up)
    std::printf("                   minimal  %6d  %14ld  %13ld  %18.1f\n", idle_minimal.opened, idle_minimal.before_kib,
                idle_minimal.after_kib, idle_minimal.kib_per_connection());
  if (host_up)
    std::printf("                   host     %6d  %14ld  %13ld  %18.1f\n", idle_host.opened, idle_host.before_kib,
                idle_host.after_kib, idle_host.kib_per_connection());
  std::printf("\n");

  const auto no_op = [](int, bool) {};
  const auto greeting_quit = [](int) { return greeting_quit_script(host_name); };
  double host_rate_32 = 0, minimal_rate_32 = 0;
  double host_rate_1000 = 0, minimal_rate_1000 = 0;
  int total_failures = 0;
  print_header();
  for (const int clients : o.accounts_only ? std::vector<int>{} : greeting_levels) {
    for (const bool is_host : {false, true}) {
      if (!(is_host ? host_up : minimal_up)) continue;
      const int pid = is_host ? host : minimal;
      reset_peak_memory(pid);
      const long overflows_before = listen_overflows();
      const load_result r = run_load(is_host ? host_port : minimal_port, clients, greeting_count, seconds_for(bound_seconds),
                                     greeting_quit, no_op, step_timeout_ms);
      print_row("greeting+QUIT", is_host ? "host" : "minimal", clients, r, peak_resident_kib(pid),
                listen_overflows() - overflows_before);
      if (clients == 32) (is_host ? host_rate_32 : minimal_rate_32) = r.rate();
      if (clients == 1000) (is_host ? host_rate_1000 : minimal_rate_1000) = r.rate();
      if (is_host) total_failures += r.failures;
    }
  }
  // The same over the TLS port: what a handshake costs each session.
  double host_tls_greeting_32 = 0;
  if (host_up && !o.accounts_only) {
    reset_peak_memory(host);
    const long overflows_before = listen_overflows();
    const load_result r = run_load(tls_port, 32, greeting_count / 4, seconds_for(bound_seconds), greeting_quit, no_op,
                                   step_timeout_ms, true);
    print_row("greeting+QUIT/TLS", "host", 32, r, peak_resident_kib(host), listen_overflows() - overflows_before);
    host_tls_greeting_32 = r.rate();
    total_failures += r.failures;
  }

  // The account rows: rate and peak memory by script and client count.
  struct account_row {
    const char *script;
    int clients;
    double rate;
    long peak_kib;
    double ceiling;  // hashes per second in-process around this row
    bool tls;
  };
  std::vector<account_row> account_rows;
  if (host_up && !o.greeting_only && !o.accounts_only) {
    // A fresh host for the account rows: one that has served the bursts
    // above keeps some of what they took (the thread stacks the C library
    // keeps for reuse), which is what those bursts cost, not the hashing.
    stop_server(host);
    host = start_server(host_argv, log);
    host_up = wait_until_listening(host, host_port, 15000);
    host_rest_kib = host_up ? resident_kib(host) : -1;
    if (!host_up) std::printf("the host did not start again (see %s); account rows are skipped\n", log.c_str());
  }
  if (host_up && !o.greeting_only) {
    const auto login = [&](int c) {
      return login_quit_script(host_name, accounts.names[static_cast<size_t>(c)], accounts.passwords[static_cast<size_t>(c)]);
    };
    const auto change = [&](int c) {
      const size_t a = static_cast<size_t>(c);
      return change_script(host_name, accounts.names[a], accounts.passwords[a],
                           password_for(c, accounts.generation[a] + 1));
    };
    const auto changed = [&](int c, bool ok) {
      const size_t a = static_cast<size_t>(c);
      const std::string next = password_for(c, accounts.generation[a] + 1);
      // After a failed session the change may or may not have happened.
      if (ok || accounts_check(accounts.base_dir.c_str(), accounts.names[a].c_str(), next.c_str()) == 1) {
        accounts.passwords[a] = next;
        ++accounts.generation[a];
      }
    };
    struct plan {
      const char *script;
      int clients;
      int count;  // sessions in all, split evenly over the slices
      bool tls = false;
      int slices = 3;  // fewer when a slice would have fewer sessions than clients
    };
    const std::vector<plan> plans =
        o.changes ? std::vector<plan>{{"change", 32, 1500}, {"change/TLS", 32, 1500, true},
                                      {"change", 1000, 4000, false, 2}, {"change/TLS", 1000, 4000, true, 2}}
        : o.quick ? std::vector<plan>{{"login+QUIT", 32, 300}, {"change", 32, 150}, {"change/TLS", 32, 150, true},
                                      {"login+QUIT", 1000, 1000}, {"change", 1000, 1000},
                                      {"change/TLS", 1000, 1000, true}}
                  : std::vector<plan>{{"login+QUIT", 32, 1500}, {"change", 32, 600}, {"change/TLS", 32, 600, true},
                                      {"login+QUIT", 1000, 2000}, {"change", 1000, 1000},
                                      {"change/TLS", 1000, 1000, true}};
    // The rows of few clients come first, for the same reason. Each row is
    // compared with the ceiling measured around its slices
    // (run_between_ceilings), while the host is idle.
    for (const plan &p : plans) {
      const bool is_change = !std::strncmp(p.script, "change", 6);
      reset_peak_memory(host);
      const long overflows_before = listen_overflows();
      const int port = p.tls ? tls_port : host_port;
      // A slice of one session per client is a burst: every client connects
      // (and over TLS shakes hands) at once before the first hash, and the
      // last hashes drain alone. Two or more sessions per client make the
      // row mostly steady load.
      const int slices = std::max(1, std::min(p.slices, p.count / p.clients));
      // Processor time during the slices only (the ceiling's hashing runs
      // between them): the hashing process's, the host's, the clients'.
      processor_seconds used;
      double clients_used = 0;
      const auto slice = [&](int) {
        const double seconds = seconds_for(3 * bound_seconds / slices);
        const processor_seconds server_before = server_processor_seconds(host);
        const double clients_before = own_processor_seconds();
        const load_result part =
            is_change ? run_load(port, p.clients, p.count / slices, seconds, change, changed, step_timeout_ms, p.tls)
                      : run_load(port, p.clients, p.count / slices, seconds, login, no_op, step_timeout_ms, p.tls);
        const processor_seconds server_after = server_processor_seconds(host);
        used.own += server_after.own - server_before.own;
        used.children += server_after.children - server_before.children;
        clients_used += own_processor_seconds() - clients_before;
        return part;
      };
      const ceiling_row row = run_between_ceilings(slices, slice, slice_ceiling);
      const load_result &r = row.load;
      print_row(p.script, "host", p.clients, r, peak_resident_kib(host), listen_overflows() - overflows_before);
      total_failures += r.failures;
      const long peak = peak_resident_kib(host);
      const long host_peak = own_peak_resident_kib(host);
      std::printf("    peak MiB: host %.1f, its hashing process %.1f\n", host_peak / 1024.0, (peak - host_peak) / 1024.0);
      std::printf("    password checks in-process around its %d slices: %.1f per second (%d measurements, %.1f to "
                  "%.1f; the first and last alone: %.1f)\n",
                  slices, row.ceiling, row.measurements, row.lowest, row.highest, row.outer);
      const double used_in_all = used.children + used.own + clients_used;
      if (used_in_all > 0)
        std::printf("    processor seconds: hashing process %.1f, host %.1f, clients %.1f: %.3f of them hashing\n",
                  used.children, used.own, clients_used, used.children / used_in_all);
      account_rows.push_back({p.script, p.clients, r.rate(), peak, row.ceiling, p.tls});
    }
  }
  stop_server(host);
  stop_server(minimal);

  std::printf("\ngoals (ratios in this run)\n");
  const auto greeting_goal = [&](int clients, double host_rate, double minimal_rate) {
    if (host_up && minimal_up && minimal_rate > 0)
      std::printf("  greeting+QUIT at %d clients: host/minimal = %.2f (goal >= 0.90) %s\n", clients,
                  host_rate / minimal_rate, verdict(host_rate >= 0.9 * minimal_rate));
  };
  greeting_goal(32, host_rate_32, minimal_rate_32);
  greeting_goal(1000, host_rate_1000, minimal_rate_1000);
  if (host_up && host_rate_32 > 0)
    std::printf("  greeting+QUIT at 32 clients: TLS/plain = %.2f (%.1f against %.1f per second)\n",
                host_tls_greeting_32 / host_rate_32, host_tls_greeting_32, host_rate_32);
  {
    double plain = 0, tls = 0;
    for (const account_row &row : account_rows) {
      if (row.clients != 32) continue;
      if (!std::strcmp(row.script, "change")) plain = row.rate;
      if (!std::strcmp(row.script, "change/TLS")) tls = row.rate;
    }
    if (plain > 0)
      std::printf("  full sessions (change) at 32 clients: TLS/plain = %.2f (%.1f against %.1f per second)\n", tls / plain,
                  tls, plain);
  }
  if (host_up && hash_rate_before > 0) {
    // A login hashes once; a change session hashes twice (the login, and the
    // new hash: the login's proof stands for the current password). Memory:
    // the host at rest, one yescrypt hash (16 MiB) per worker, and 64 KiB per
    // connection.
    const double worker_hash_kib = cpus * 16.0 * 1024;
    for (const account_row &row : account_rows) {
      const bool is_change = !std::strncmp(row.script, "change", 6);
      const double ceiling = is_change ? row.ceiling / 2 : row.ceiling;
      const double memory_goal_kib = static_cast<double>(host_rest_kib) + worker_hash_kib + 64.0 * row.clients;
      // Changes: the two hashes are the floor, the rest must cost little;
      // over TLS the handshakes come on top.
      const double goal = !is_change ? 0.90 : row.tls ? 0.90 : 0.93;
      std::printf("  %s at %d clients: %.1f/s = %.2f of %s %.1f/s (goal >= %.2f) %s; peak %.1f MiB (goal <= %.1f) %s\n",
                  row.script, row.clients, row.rate, row.rate / ceiling,
                  is_change ? "half the hashing ceiling" : "the hashing ceiling", ceiling, goal,
                  verdict(row.rate >= goal * ceiling), row.peak_kib / 1024.0, memory_goal_kib / 1024.0,
                  verdict(row.peak_kib >= 0 && host_rest_kib >= 0 && row.peak_kib <= memory_goal_kib));
    }
  }
  if (host_up && !o.accounts_only)
    std::printf("  idle: %d connections, %.1f KiB each (goal <= 64) %s\n", idle_host.opened,
                idle_host.kib_per_connection(),
                verdict(idle_host.opened == max_clients && idle_host.kib_per_connection() <= 64));
  std::printf("  failures at up to %d clients: %d (goal 0) %s\n", max_clients, total_failures,
              verdict(host_up && total_failures == 0));

  if (host_up && minimal_up && total_failures == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(accounts.base_dir, ignored);
  } else {
    std::printf("kept %s for a look at servers.log\n", accounts.base_dir.c_str());
  }
  return 0;
}
