#include "guessing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_scripts.h"
#include "session_client.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string attacker_address(int attacker, bool one_address) {
  if (one_address) return "127.0.1.1";
  return "127.0." + std::to_string(1 + attacker / 250) + "." + std::to_string(1 + attacker % 250);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

guessing_result measure_guessing(const guessing_plan &plan) {
  guessing_result result;
  const auto start = clock_type::now();
  const auto end = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(plan.seconds));
  std::atomic<int> guesses{0}, turned_away{0};
  const std::string greeting = greeting_line(plan.host_name);
  std::vector<std::thread> attackers;
  for (int a = 0; a < plan.attackers; ++a) {
    attackers.emplace_back([&, a] {
      const std::string source = attacker_address(a, plan.one_address);
      for (int n = 0; clock_type::now() < end; ++n) {
        std::vector<script_step> guess = {{"", greeting},
                                          {"USER " + plan.account + "\r\n", "300 Send current password using PASS command:\r\n"},
                                          {"PASS guess-" + std::to_string(a) + "-" + std::to_string(n) + "\r\n",
                                           "554 Incorrect username or password.\r\n"}};
        session_result r = run_session(plan.port, guess, plan.step_timeout_ms, source);
        if (r.ok && clock_type::now() <= end) {
          ++guesses;
        } else if (!r.ok) {
          // Turned away by a cap (or the host is gone): try again shortly.
          ++turned_away;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    });
  }
  std::vector<double> login_ms;
  int tried = 0;
  while (clock_type::now() < end) {
    const auto next = clock_type::now() + std::chrono::seconds(1);
    session_result r = run_session(plan.port, login_quit_script(plan.host_name, plan.account, plan.password),
                                   plan.step_timeout_ms, "127.0.3.1");
    ++tried;
    if (r.ok) login_ms.push_back(r.seconds * 1000);
    std::this_thread::sleep_until(next);
  }
  for (auto &t : attackers) t.join();
  result.seconds = plan.seconds;
  result.guesses = guesses.load();
  result.turned_away = turned_away.load();
  result.logins_tried = tried;
  result.logins_ok = static_cast<int>(login_ms.size());
  result.login_p50_ms = median(login_ms);
  result.login_max_ms = login_ms.empty() ? 0 : *std::max_element(login_ms.begin(), login_ms.end());
  return result;
}
