// Password guessing against the host: attacking clients that reconnect
// after every refused guess, and one legitimate user who logs in to the
// attacked account once a second meanwhile. Bounded in time.
#pragma once

#include <string>

struct guessing_plan {
  int port = 106;
  int attackers = 1;
  bool one_address = false;  // all attackers from one address, else one each
  double seconds = 10;       // how long the attack runs
  std::string host_name;
  std::string account;       // the attacked account
  std::string password;      // its right password (the legitimate user's)
  int step_timeout_ms = 25000;
};

struct guessing_result {
  int guesses = 0;              // refused guesses answered within the run
  int turned_away = 0;          // attacker connections refused by a session cap
  int logins_tried = 0;         // the legitimate user's logins
  int logins_ok = 0;
  double login_p50_ms = 0;
  double login_max_ms = 0;
  double seconds = 0;
  double guess_rate() const { return seconds > 0 ? guesses / seconds : 0; }
};

// Attackers come from 127.0.1.x and 127.0.2.x (127.0.1.1 alone with
// one_address), the legitimate user from 127.0.3.1: none of them is
// 127.0.0.1, which the benchmark's host trusts.
guessing_result measure_guessing(const guessing_plan &plan);
