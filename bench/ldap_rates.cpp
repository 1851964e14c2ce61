#include "ldap_rates.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_scripts.h"
#include "host/accounts/accounts.h"
#include "host_accounts/ldap_server.h"
#include "load_run.h"
#include "server_process.h"

namespace {

constexpr int host_port = 106;
constexpr int tls_port = 1106;
constexpr int step_timeout_ms = 25000;
constexpr int clients = 8;
const std::string host_name = "bench";

std::string name_of(int user) { return "bench-user-" + std::to_string(user); }
std::string password_of(int generation) { return "Bench-pw-" + std::to_string(generation); }

// Sets a file account's password with the host's passwd command.
bool file_passwd(const std::string &host_program, const std::string &dir, const std::string &name,
                 const std::string &password) {
  FILE *p = popen((host_program + " passwd --base-dir " + dir + " " + name + " >/dev/null 2>&1").c_str(), "w");
  if (!p) return false;
  std::fprintf(p, "%s\n", password.c_str());
  return pclose(p) == 0;
}

struct rates {
  load_result logins, changes;
};

// Logins, then changes (each client changing its own account from the
// generation it last set), on a host started with accounts.
bool measure(const std::string &host_program, const std::string &dir, const std::string &accounts, bool quick,
             rates *out) {
  const std::string log = dir + "/host.log";
  const int host = start_server({host_program, "serve", "--base-dir", dir, "--host-name", host_name, "--tls-port",
                                 std::to_string(tls_port), "--accounts", accounts},
                                log);
  if (host < 0 || !wait_until_listening(host, host_port, 15000)) {
    std::printf("the host did not serve port 106 (see %s)\n", log.c_str());
    if (host >= 0) stop_server(host);
    return false;
  }
  const double seconds = quick ? 4 : 8;
  const int count = quick ? 1000 : 4000;
  std::vector<int> generation(clients, 0);
  const auto no_op = [](int, bool) {};
  out->logins = run_load(
      host_port, clients, count, seconds,
      [&](int c) { return login_quit_script(host_name, name_of(c), password_of(generation[c])); }, no_op,
      step_timeout_ms);
  out->changes = run_load(
      host_port, clients, count, seconds,
      [&](int c) {
        return change_script(host_name, name_of(c), password_of(generation[c]), password_of(generation[c] + 1));
      },
      [&](int c, bool ok) {
        if (ok) ++generation[c];
      },
      step_timeout_ms);
  stop_server(host);
  return true;
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Medians of refusals through the back end as a host holds it: an unknown
// name against a known one with a wrong password, taken in turns.
void refusal_times(const halvern_test::LdapServer &server, bool by_search, bool quick) {
  accounts_config config;
  config.backend_name = "ldap:" + server.uri();
  if (by_search)
    config.ldap.search_base = halvern_test::LdapServer::people();
  else
    config.ldap.user_dn = "uid=%u," + halvern_test::LdapServer::people();
  std::string error;
  auto backend = accounts_open(config, &error);
  if (!backend) return;
  std::vector<double> unknown, wrong;
  const int samples = quick ? 301 : 1001;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < samples && std::chrono::steady_clock::now() < deadline; ++i)
    for (const bool known : {false, true}) {
      char user[256];
      unsigned char account[256];
      const std::string name = known ? name_of(i % clients) : "no-such-user-" + std::to_string(i);
      const auto started = std::chrono::steady_clock::now();
      if (accounts_lookup_in(*backend, name.c_str(), user, account) == 1)
        accounts_check_in(*backend, user, account, "Wrong-pw-x");
      (known ? wrong : unknown)
          .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
  const double u = median_ms(unknown), w = median_ms(wrong);
  const double difference = w > 0 ? (u > w ? u / w - 1 : 1 - u / w) : 1;
  std::printf("refusal medians (%s, %zu each): unknown name %.3f ms, wrong password %.3f ms, %.0f %% apart "
              "(goal: within 20 %%): %s\n",
              by_search ? "search" : "DN template", unknown.size(), u, w, difference * 100,
              difference <= 0.2 ? "met" : "NOT MET");
}

}  // namespace

int run_ldap_rates(const std::string &host_program, bool quick) {
  std::vector<halvern_test::ldap_user> users;
  for (int i = 0; i < clients; ++i) users.push_back({name_of(i), password_of(0), ""});
  halvern_test::LdapServer server(users);
  if (!server.failure().empty()) {
    std::printf("no directory: %s\n", server.failure().c_str());
    return 1;
  }
  char pattern[] = "/tmp/halvern-ldap-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dirs[2] = {std::string(pattern) + "/file", std::string(pattern) + "/ldap"};
  const std::string common = "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\nMAX_SESSIONS: 2000\n[HOST]\n";
  bool ready = true;
  for (const std::string &dir : dirs) ready = ready && std::filesystem::create_directory(dir);
  ready = ready && write_text(dirs[0] + "/HALVERN.INI", common) &&
          write_text(dirs[1] + "/HALVERN.INI",
                     common + "LDAP_USER_DN: uid=%u," + halvern_test::LdapServer::people() + "\n");
  for (int i = 0; i < clients && ready; ++i) ready = file_passwd(host_program, dirs[0], name_of(i), password_of(0));
  std::printf("logins and changes by back end, %d clients, each as its own user (file: the configured scheme; "
              "ldap: slapd over ldapi, {SSHA}, the password policy overlay):\n\n"
              "| back end | logins/s | login p50 ms | changes/s | change p50 ms | failures |\n"
              "|---|---|---|---|---|---|\n",
              clients);
  const char *labels[2] = {"file", "ldap"};
  const std::string accounts[2] = {"file", "ldap:" + server.uri()};
  for (int b = 0; b < 2 && ready; ++b) {
    rates r;
    ready = measure(host_program, dirs[b], accounts[b], quick, &r);
    if (!ready) break;
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %d |\n", labels[b], r.logins.rate(), r.logins.p50_ms,
                r.changes.rate(), r.changes.p50_ms, r.logins.failures + r.changes.failures);
    if (!r.logins.first_failure.empty()) std::printf("    first login failure: %s", r.logins.first_failure.c_str());
    if (!r.changes.first_failure.empty()) std::printf("    first change failure: %s", r.changes.first_failure.c_str());
  }
  if (ready) {
    std::printf("\n");
    refusal_times(server, false, quick);
    refusal_times(server, true, quick);
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return ready ? 0 : 1;
}
