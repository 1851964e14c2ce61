/*
 * Compares login rates by building two base directories that differ in the length of their account
 * file and running the same login load against each. run_file_size first makes the hashes that
 * both files share, then make_base writes the files and login_round starts, loads and stops one
 * host at a time. Each round adds to the totals of its size, and the ratio is taken from those
 * totals at the end.
 */
#include "file_size.h"

#include <crypt.h>
#include <stdlib.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_scripts.h"
#include "host/accounts/hashing/password_hash.h"
#include "load_run.h"
#include "server_process.h"

namespace {

// Both ports are fixed, so a host must be stopped before the next round can start its own.
constexpr int host_port = 106;
constexpr int tls_port = 1106;
constexpr int step_timeout_ms = 25000;
// This is also the number of real accounts at the head of each file, so it must not exceed the
// smaller size, 10.
constexpr int clients = 8;
const std::string host_name = "bench";

// The hashes and the logins derive from the same index: client 3 is size-user-3 with size-pw-3.
std::string password_of(int user) { return "size-pw-" + std::to_string(user); }
std::string name_of(int user) { return "size-user-" + std::to_string(user); }

// A base directory trusting 127.0.0.1 (the load is one front end's) and a
// passwd-file of users lines: the clients' accounts first, hashed in the
// configured scheme, then fillers of one SHA512-CRYPT text.
bool make_base(const std::string &dir, int users, const std::vector<std::string> &hashes, const std::string &filler,
               size_t *bytes) {
  if (!write_text(dir + "/HALVERN.INI", "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\nMAX_SESSIONS: 2000\n"))
    return false;
  std::string text;
  // A whole entry with its newline must fit in 511 characters, since snprintf cuts off the rest.
  char line[512];
  for (int i = 0; i < users; ++i) {
    const std::string &hash = i < clients ? hashes[static_cast<size_t>(i)] : filler;
    std::snprintf(line, sizeof line, "%s:%s:%d:%d::/home/%s:/bin/sh\n", name_of(i).c_str(), hash.c_str(), 10000 + i,
                  10000 + i, name_of(i).c_str());
    text += line;
  }
  *bytes = text.size();
  return write_text(dir + "/users", text);
}

// One round of logins on the host serving the base directory's
// passwd-file: sessions, failures and seconds in *total. False when the host
// did not start.
bool login_round(const std::string &host_program, const std::string &dir, double seconds, int count,
                 load_result *total) {
  const std::string log = dir + "/host.log";
  const int host = start_server({host_program, "serve", "--base-dir", dir, "--host-name", host_name, "--tls-port",
                                 std::to_string(tls_port), "--accounts", "passwd-file:" + dir + "/users"},
                                log);
  if (host < 0 || !wait_until_listening(host, host_port, 15000)) {
    std::printf("the host did not serve port 106; its log:\n");
    if (FILE *f = std::fopen(log.c_str(), "r")) {
      char text[4096];
      const size_t n = std::fread(text, 1, sizeof text - 1, f);
      // fread adds no terminator; reading one byte less than the buffer leaves room for it.
      text[n] = 0;
      std::fputs(text, stdout);
      std::fclose(f);
    }
    if (host >= 0) stop_server(host);
    return false;
  }
  const auto login = [](int c) { return login_quit_script(host_name, name_of(c), password_of(c)); };
  const auto no_op = [](int, bool) {};
  const load_result r = run_load(host_port, clients, count, seconds, login, no_op, step_timeout_ms);
  stop_server(host);
  total->sessions += r.sessions;
  total->failures += r.failures;
  total->seconds += r.seconds;
  // Percentiles of separate rounds cannot be added, so the worst round stands for all of them.
  total->p50_ms = std::max(total->p50_ms, r.p50_ms);
  total->p99_ms = std::max(total->p99_ms, r.p99_ms);
  if (total->first_failure.empty()) total->first_failure = r.first_failure;
  return true;
}

}  // namespace

int run_file_size(const std::string &host_program, bool quick) {
  std::vector<std::string> hashes(clients);
  for (int i = 0; i < clients; ++i)
    if (!password_hash_new(password_of(i).c_str(), hashes[static_cast<size_t>(i)])) return 1;
  char salt[16];
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // The zeroed structure is the state crypt_rn expects before its first use.
  crypt_data data{};
  if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt) ||
      !crypt_gensalt_rn("$6$", 0, salt, sizeof salt, setting, sizeof setting))
    return 1;
  const char *made = crypt_rn("filler", setting, &data, sizeof data);
  // Failure may come as null or as a string starting with '*', which must not end up in the file
  // as a hash.
  if (!made || made[0] == '*') return 1;
  // One hash serves all fillers, so the large file needs no 99,992 slow hash computations. The
  // copy also outlives data, which made points into.
  const std::string filler = std::string("{SHA512-CRYPT}") + made;

  std::printf("logins by passwd-file size, %d clients, each as its own user of the configured scheme:\n\n"
              "| users | MB | sessions | failures | logins/s | worst round's p50 ms | p99 ms |\n|---|---|---|---|---|---|---|\n",
              clients);
  // Rounds in the order small, large, large, small, ...: a machine whose
  // load drifts during the run weighs on both sizes alike.
  const int sizes[2] = {10, 100000};
  const int rounds = quick ? 2 : 4;
  const double seconds = quick ? 4 : 6;
  std::string dirs[2];
  size_t bytes[2] = {0, 0};
  load_result totals[2];
  bool ready = true;
  for (int s = 0; s < 2 && ready; ++s) {
    // mkdtemp writes the chosen name into the pattern, so each directory needs a fresh, writable
    // array.
    char pattern[] = "/tmp/halvern-size-XXXXXX";
    ready = mkdtemp(pattern) != nullptr;
    // Stored before make_base runs, so that a half-filled directory is removed too.
    if (ready) dirs[s] = pattern;
    ready = ready && make_base(dirs[s], sizes[s], hashes, filler, &bytes[s]);
  }
  for (int round = 0; round < 2 * rounds && ready; ++round) {
    const int s = (round + round / 2) % 2;  // 0 1 1 0 0 1 1 0
    ready = login_round(host_program, dirs[s], seconds, quick ? 800 : 1500, &totals[s]);
  }
  double rates[2] = {-1, -1};
  // Runs even when the setup or a round failed, because the directories must still be removed.
  for (int s = 0; s < 2; ++s) {
    const load_result &r = totals[s];
    if (ready) {
      std::printf("| %d | %.1f | %d | %d | %.1f | %.1f | %.1f |\n", sizes[s], static_cast<double>(bytes[s]) / 1e6,
                  r.sessions, r.failures, r.rate(), r.p50_ms, r.p99_ms);
      if (!r.first_failure.empty()) std::printf("    first failure: %s", r.first_failure.c_str());
      // A size with any failed login keeps -1, which makes the run answer 1 below instead of
      // giving a ratio.
      if (r.failures == 0) rates[s] = r.rate();
    }
    std::error_code ignored;
    if (!dirs[s].empty()) std::filesystem::remove_all(dirs[s], ignored);
  }
  // The rate at 10 users is the divisor, so zero is ruled out for it as well.
  if (rates[0] <= 0 || rates[1] < 0) return 1;
  const double ratio = rates[1] / rates[0];
  std::printf("goal: logins at 100,000 users at least 0.8 of the rate at 10: %.2f %s\n", ratio,
              ratio >= 0.8 ? "met" : "NOT MET");
  return 0;
}
