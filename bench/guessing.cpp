/*
 * Drives real sessions from many threads and sorts their outcomes by the reply text. Each of the
 * three measurements logs the user in once, starts user_thread beside the load, joins the load,
 * and only then stops the user and copies the counts. Threads enter the target's network namespace
 * themselves before they connect. Counts shared between running threads are atomic or under a
 * mutex; other results are read only after the join.
 */
#include "guessing.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <thread>

#include "bench_scripts.h"
#include "session_client.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A script step names the reply it expects, so these texts must match the host's to the byte. For
// a guess, ok therefore means that the password was refused in the normal way.
const std::string ask_password = "300 Send current password using PASS command:\r\n";
const std::string refused = "554 Incorrect username or password.\r\n";

clock_type::time_point after_seconds(clock_type::time_point from, double seconds) {
  // The cast back to the clock's own duration is needed because adding fractional seconds directly
  // would give a different time_point type.
  return from + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
}

double ms_between(clock_type::time_point from, clock_type::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The calling thread moves into the namespace (stays where it is for -1).
void enter_namespace(int netns_fd) {
  // setns moves only the calling thread, and sockets already open stay where they were, so this
  // must come before the thread's first connection.
  if (netns_fd >= 0) ::setns(netns_fd, CLONE_NEWNET);
}

// greeting, USER account, PASS password: the password refused.
std::vector<script_step> guess_script(const std::string &host_name, const std::string &account,
                                      const std::string &password) {
  // The first step sends nothing and waits for the greeting, which makes USER step 1 and PASS step
  // 2; measure_pass_burst relies on that numbering.
  return {{"", greeting_line(host_name)}, {"USER " + account + "\r\n", ask_password}, {"PASS " + password + "\r\n", refused}};
}

bool turned_away_by_cap(const session_result &r) { return r.failure.find("Too many connections") != std::string::npos; }
bool refused_unchecked(const session_result &r) { return r.failure.find("Too many failures") != std::string::npos; }

// The user's logins from its own address on targets[0], one every
// user_every_s, until deadline or until stop is set.
void user_loop(const guessing_plan &plan, clock_type::time_point deadline, const std::atomic<bool> &stop,
               user_logins &out) {
  enter_namespace(plan.targets[0].netns_fd);
  std::vector<double> ms;
  while (clock_type::now() < deadline && !stop) {
    // Taken before the login, so starts are spaced rather than pauses: with 1 s, a login of 0.3 s
    // is followed by a wait of 0.7 s and one of 1.4 s by none.
    const auto next = after_seconds(clock_type::now(), plan.user_every_s);
    const session_result r = run_session(plan.targets[0].port, login_quit_script(plan.host_name, plan.account, plan.password),
                                         plan.step_timeout_ms, guessing_user_address);
    ++out.tried;
    if (r.ok) {
      ms.push_back(r.seconds * 1000);
    } else if (out.first_failure.empty()) {
      out.first_failure = r.failure;
    }
    while (clock_type::now() < std::min(next, deadline) && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Set only when the loop ends, so these fields are valid once the thread is joined.
  out.ok = static_cast<int>(ms.size());
  out.p50_ms = guessing_median(ms);
  out.max_ms = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

// One login of the user before anything else, so that its address is one
// the account has logged in from; true when it succeeded.
bool user_logs_in_first(const guessing_plan &plan) {
  bool ok = false;
  // Runs on a separate thread so that the caller stays in its own namespace.
  guessing_in_namespace(plan.targets[0].netns_fd, [&] {
    ok = run_session(plan.targets[0].port, login_quit_script(plan.host_name, plan.account, plan.password),
                     plan.step_timeout_ms, guessing_user_address)
             .ok;
  });
  return ok;
}

// The user's logins on a thread of their own until stopped (or deadline).
struct user_thread {
  // stop and logins are declared before thread because members are initialized in that order and
  // the new thread uses both at once. It also holds this and a reference to the plan, so both must
  // stay in place until finish.
  std::atomic<bool> stop{false};
  user_logins logins;
  std::thread thread;
  user_thread(const guessing_plan &plan, clock_type::time_point deadline)
      : thread([this, &plan, deadline] { user_loop(plan, deadline, stop, logins); }) {}
  // Must be called exactly once: destroying a joinable thread ends the program, and a second join
  // throws. It waits for a login in progress before it copies the result.
  user_logins finish() {
    stop = true;
    thread.join();
    return logins;
  }
};

// late is a subset of guesses, while the other counts are for sessions that did not get the
// expected refusal.
struct attack_counts {
  std::atomic<int> guesses{0}, late{0}, unchecked{0}, turned_away{0}, dropped{0};
};

// attackers clients (attacker a from address a % addresses of block, or
// one address each) guess against the account from start until end,
// reconnecting after every refusal; answers after end do not count.
void attack(const guessing_plan &plan, int attackers, int addresses, int block, clock_type::time_point start,
            clock_type::time_point end, attack_counts &counts) {
  const auto mid = start + (end - start) / 2;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(attackers));
  for (int a = 0; a < attackers; ++a)
    threads.emplace_back([&, a] {
      const guessing_target &target = plan.targets[static_cast<size_t>(a) % plan.targets.size()];
      enter_namespace(target.netns_fd);
      const std::string source = guessing_address(block, addresses > 0 ? a % addresses : a);
      for (int n = 0; clock_type::now() < end; ++n) {
        // A guess still waiting a second after the end is abandoned.
        const int left_ms = static_cast<int>(ms_between(clock_type::now(), end)) + 1000;
        // The time-out shrinks as the end nears: 300 ms before it, a step may wait 1300 ms, while
        // with 40 s left the plan's 25,000 ms applies. The lower bound of 200 requires
        // step_timeout_ms to be at least that.
        const session_result r =
            run_session(target.port, guess_script(plan.host_name, plan.account, "guess-" + std::to_string(a) + "-" + std::to_string(n)),
                        std::clamp(left_ms, 200, plan.step_timeout_ms), source);
        const auto now = clock_type::now();
        if (r.ok) {
          if (now <= end) ++counts.guesses;
          // In a run of 10 s this counts answers from second 5 to second 10, which shows the rate
          // after the host has had time to react.
          if (now <= end && now >= mid) ++counts.late;
          continue;
        }
        if (refused_unchecked(r)) {
          ++counts.unchecked;  // the host ends the connection at once: reconnect as at any refusal
          continue;
        }
        // The conditional picks the counter itself, so just one of the two is raised.
        ++(turned_away_by_cap(r) ? counts.turned_away : counts.dropped);
        // Without this pause a client whose connections fail at once would spin through
        // reconnects.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  for (auto &t : threads) t.join();
}

// count guesses at once from fresh probe addresses (first_address on);
// prompt counts those checked within undelayed_ms + 1.5 s.
guessing_probe probe(const guessing_plan &plan, int count, int first_address, double undelayed_ms) {
  // Sized beforehand so that each thread writes a slot of its own and no lock is needed.
  std::vector<session_result> results(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      enter_namespace(plan.targets[0].netns_fd);
      results[static_cast<size_t>(i)] =
          run_session(plan.targets[0].port, guess_script(plan.host_name, plan.account, "probe-" + std::to_string(i)),
                      plan.step_timeout_ms, guessing_address(block_probes, first_address + i));
    });
  for (auto &t : threads) t.join();
  guessing_probe p;
  for (const session_result &r : results) {
    // If an undelayed refusal took 1000 ms, a probe answered within 2500 ms counts as prompt.
    if (r.ok && r.seconds * 1000 <= undelayed_ms + 1500) ++p.prompt;
    if (refused_unchecked(r)) ++p.unchecked;
    // Failed sessions count here too, so a time-out shows up as the slowest answer.
    p.slowest_ms = std::max(p.slowest_ms, r.seconds * 1000);
  }
  return p;
}

}  // namespace

std::string guessing_address(int block, int i) {
  return "127." + std::to_string(block) + "." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

double guessing_median(std::vector<double> values) {
  if (values.empty()) return 0;
  // Sorts the function's own copy. For an even count the upper middle value is taken: 1, 2, 3, 4
  // gives 3.
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int guessing_new_namespace() {
  int fd = -1;
  // unshare changes only this thread, and the ip command it starts inherits the new namespace, so
  // the caller's network is untouched.
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    if (std::system("ip link set lo up") != 0) return;
    // thread-self is needed because /proc/self would name the main thread's namespace. The open
    // descriptor keeps the namespace alive after this thread ends.
    fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }).join();
  return fd;
}

void guessing_in_namespace(int netns_fd, const std::function<void()> &body) {
  // The join makes the call wait for body, so body may safely use the caller's locals by
  // reference.
  std::thread([&] {
    enter_namespace(netns_fd);
    body();
  }).join();
}

guessing_result measure_guessing(const guessing_plan &plan) {
  guessing_result result;
  const bool before = user_logs_in_first(plan);
  // Taken after the first login, so that login uses up none of the measured time.
  const auto start = clock_type::now();
  const auto end = after_seconds(start, plan.seconds);
  attack_counts counts;
  user_thread user(plan, end);
  attack(plan, plan.attackers, plan.addresses, block_attackers, start, end, counts);
  result.user = user.finish();
  // Must follow the line above, which replaces the whole structure.
  result.user.logged_in_before = before;
  // The planned length, not the elapsed time: guesses answered in the extra second are not
  // counted, so the rates must not include it.
  result.seconds = plan.seconds;
  result.guesses = counts.guesses;
  result.late_guesses = counts.late;
  result.unchecked = counts.unchecked;
  result.turned_away = counts.turned_away;
  result.dropped = counts.dropped;
  return result;
}

burst_result measure_pass_burst(const guessing_plan &plan, int sessions) {
  burst_result result;
  const bool before = user_logs_in_first(plan);
  // Every session must count down exactly once, or those already waiting at PASS would never be
  // released.
  std::latch ready(sessions);
  std::mutex merge;
  std::vector<double> answered_ms;
  std::atomic<int> reached{0}, unchecked{0};
  // With a step time-out of 25 s the user goes on for at most 55 s; finish normally stops it
  // sooner.
  user_thread user(plan, after_seconds(clock_type::now(), 2.0 * plan.step_timeout_ms / 1000 + 5));
  std::vector<std::thread> threads;
  for (int i = 0; i < sessions; ++i)
    threads.emplace_back([&, i] {
      enter_namespace(plan.targets[0].netns_fd);
      bool arrived = false;
      clock_type::time_point released{};
      // Step 2 is the PASS: every session holds it until all are ready.
      const auto hold = [&](size_t step) {
        if (step != 2) return;
        ++reached;
        arrived = true;
        ready.arrive_and_wait();
        // The clock starts at the release, so connecting and waiting for slower sessions do not
        // count.
        released = clock_type::now();
      };
      const session_result r = run_session(plan.targets[0].port,
                                           guess_script(plan.host_name, plan.account, "burst-" + std::to_string(i)),
                                           plan.step_timeout_ms, guessing_address(block_burst, i), false, hold);
      // A session that failed before PASS gives up its place here. One that arrived has already
      // counted down and must not do so again.
      if (!arrived) {
        ready.count_down();
        return;
      }
      if (refused_unchecked(r)) ++unchecked;
      if (!r.ok) return;
      std::lock_guard<std::mutex> guard(merge);
      answered_ms.push_back(ms_between(released, clock_type::now()));
    });
  for (auto &t : threads) t.join();
  result.user = user.finish();
  result.user.logged_in_before = before;
  result.sessions = reached;
  result.answered = static_cast<int>(answered_ms.size());
  result.unchecked = unchecked;
  result.answered_within_2s = static_cast<int>(std::count_if(answered_ms.begin(), answered_ms.end(), [](double ms) { return ms <= 2000; }));
  result.p50_ms = guessing_median(answered_ms);
  result.max_ms = answered_ms.empty() ? 0 : *std::max_element(answered_ms.begin(), answered_ms.end());
  return result;
}

spray_result measure_spray(const guessing_plan &plan, double prime_seconds, int names, double spray_seconds) {
  spray_result result;
  const bool before = user_logs_in_first(plan);
  // Only an upper bound, with room for sessions that run into their time-outs; finish ends the
  // logins earlier.
  const auto deadline = after_seconds(clock_type::now(), prime_seconds + spray_seconds + 4.0 * plan.step_timeout_ms / 1000 + 5);
  user_thread user(plan, deadline);
  {
    // The changed copy aims the baseline probe at another account, so earlier guesses on the real
    // one cannot slow it.
    guessing_plan other = plan;
    other.account = "untouched-name";
    result.undelayed_ms = probe(other, 1, 0, 0).slowest_ms;
  }
  attack_counts counts;
  const auto prime_start = clock_type::now();
  // Zero addresses gives each of the 16 clients its own.
  attack(plan, 16, 0, block_primers, prime_start, after_seconds(prime_start, prime_seconds), counts);
  result.primed = counts.guesses;
  // The probes use addresses 0, then 1 to 3, then 4 to 6, so none meets an address that has
  // guessed before.
  result.before = probe(plan, 3, 1, result.undelayed_ms);

  std::atomic<int> next{0}, sprayed{0};
  const auto spray_start = clock_type::now();
  const auto stop_starting = after_seconds(spray_start, spray_seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < 800; ++c)
    threads.emplace_back([&] {
      enter_namespace(plan.targets[0].netns_fd);
      // The time is checked before a number is taken, so no name is claimed and then skipped.
      // fetch_add gives each number to one thread, which keeps names and addresses distinct; names
      // must stay within the 62,500 addresses of a block.
      for (int i; clock_type::now() < stop_starting && (i = next.fetch_add(1)) < names;) {
        if (run_session(plan.targets[0].port, guess_script(plan.host_name, "spray-" + std::to_string(i), "sprayed"),
                        plan.step_timeout_ms, guessing_address(block_spray, i))
                .ok)
          ++sprayed;
      }
    });
  for (auto &t : threads) t.join();
  // May exceed the limit asked for, since sessions started before it are allowed to finish.
  result.spray_seconds = std::chrono::duration<double>(clock_type::now() - spray_start).count();
  result.sprayed = sprayed;
  // Judged against the same baseline as the probe before the spray, so the two can be compared.
  result.after = probe(plan, 3, 4, result.undelayed_ms);
  result.user = user.finish();
  result.user.logged_in_before = before;
  return result;
}
