// Password guessing against real hosts, as an attacker would: clients that
// reconnect after every refused guess from many loopback addresses, a burst
// of PASS lines sent at one instant, a spray of many names, and a user who
// knows the password and logs in meanwhile. Shared by the benchmark and the
// end-to-end tests; every loop is bounded in count and time, and all
// traffic goes to 127.0.0.1 (from source addresses 127.x.y.z).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Where clients connect: a host's port on 127.0.0.1, seen from a network
// namespace (a descriptor of it), or from the caller's own (-1).
struct guessing_target {
  int port = 106;
  int netns_fd = -1;
};

// Blocks of source addresses, one per kind of client, so that no kind
// reuses another's addresses: 127.<block>.<1 + i / 250>.<1 + i % 250>.
enum guessing_block {
  block_attackers = 10,
  block_burst = 20,
  block_spray = 30,
  block_probes = 40,
  block_primers = 50,
};
// The loopback address i (0 <= i < 62,500) of a block.
std::string guessing_address(int block, int i);
// The legitimate user's own address (127.0.0.1 stays free for a host to
// trust).
constexpr const char *guessing_user_address = "127.0.3.1";

struct guessing_plan {
  std::vector<guessing_target> targets{guessing_target{}};  // attacker a uses targets[a % size]; the user targets[0]
  int attackers = 1;
  int addresses = 0;       // distinct attacker addresses, attacker a from a % addresses (0: one each)
  double seconds = 10;     // how long the attack runs
  std::string host_name;   // as the greeting names it
  std::string account;     // the attacked account
  std::string password;    // its right password (the legitimate user's)
  int step_timeout_ms = 25000;
  double user_every_s = 1;  // the user's logins start this far apart, or when the last ends
};

// What the user saw: logins tried and succeeded, and how long the good
// ones took from connect to the reply of PASS.
struct user_logins {
  bool logged_in_before = false;  // the login before the attack succeeded
  int tried = 0;
  int ok = 0;
  double p50_ms = 0;
  double max_ms = 0;
  std::string first_failure;
};

struct guessing_result {
  int guesses = 0;       // refused guesses answered within the run
  int late_guesses = 0;  // of them, answered in the run's last half
  int unchecked = 0;     // PASS refused without a check ("554 Too many failures")
  int turned_away = 0;   // attacker connections refused by a session cap
  int dropped = 0;       // attacker sessions that failed otherwise (no reply in time, closed)
  double seconds = 0;
  user_logins user;
  double guess_rate() const { return seconds > 0 ? guesses / seconds : 0; }
  double late_rate() const { return seconds > 0 ? late_guesses / (seconds / 2) : 0; }
};

// The user logs in once from its own address (so that the pair is known to
// have logged in before), then the attackers start and the user logs in
// again every user_every_s until the run ends. Attacker sessions still
// waiting at the end are abandoned about a second later.
guessing_result measure_guessing(const guessing_plan &plan);

struct burst_result {
  int sessions = 0;         // sessions that reached PASS
  int answered = 0;         // of them, refused within the step time-out
  int answered_within_2s = 0;  // refused within 2 s of the burst (no delay beyond the usual second)
  int unchecked = 0;        // refused without a check
  double p50_ms = 0;        // of the answered, from the burst
  double max_ms = 0;
  user_logins user;
};

// sessions clients from fresh addresses each send USER account, wait for
// the others, then all send a wrong PASS at the same instant; the user
// (after a first login before the burst) logs in every user_every_s while
// they wait. Uses plan.targets[0], account, password, host_name,
// step_timeout_ms and user_every_s.
burst_result measure_pass_burst(const guessing_plan &plan, int sessions);

// Three guesses at once on the account from fresh addresses: how many were
// checked without delay. An account the host still slows lets at most one
// of them through at once (all wait, or one takes the free slot and the
// others wait or are refused unchecked).
struct guessing_probe {
  int prompt = 0;     // refused after a check within 1.5 s of an undelayed refusal
  int unchecked = 0;  // refused without a check
  double slowest_ms = 0;  // the slowest answer, connect to reply
};

struct spray_result {
  int primed = 0;          // refused guesses on the account before the spray
  double undelayed_ms = 0;  // a refused guess on an untouched name from a fresh address
  guessing_probe before;   // the account, before the spray
  int sprayed = 0;         // sprayed names refused
  double spray_seconds = 0;
  guessing_probe after;    // and after it
  user_logins user;
};

// The account is attacked for prime_seconds by 16 attackers; then a probe
// shows whether the host slows its PASS; then names distinct refused names, each from a fresh address, are
// sprayed by 800 clients (for at most spray_seconds); then the probe
// again. The user logs in meanwhile, as in measure_guessing.
spray_result measure_spray(const guessing_plan &plan, double prime_seconds, int names, double spray_seconds);

// A network namespace of its own with loopback up, kept by a descriptor
// (-1 when it cannot be made).
int guessing_new_namespace();

// Runs body on a thread inside the namespace (the caller's own for -1);
// processes that body starts are inside too.
void guessing_in_namespace(int netns_fd, const std::function<void()> &body);

// The median of values (0 for none).
double guessing_median(std::vector<double> values);
