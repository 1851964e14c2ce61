/*
 * Drives many client threads through scripted sessions and condenses their timings into one
 * result. The threads share only a ticket counter and a few atomic tallies while running; each
 * keeps its own times and folds them in under a mutex once it has finished. Results of separate
 * runs can then be combined from the raw session times they carry.
 */
#include "load_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

double percentile_ms(std::vector<double> &seconds, double fraction) {
  if (seconds.empty()) return 0;
  // Ten values at 0.50 give index 5, the sixth smallest; at 0.99, 9.9 is cut to 9, the largest.
  // The cap keeps a fraction of 1 inside the vector.
  const size_t at = std::min(seconds.size() - 1, static_cast<size_t>(fraction * static_cast<double>(seconds.size())));
  // This reorders the caller's vector, so the times are in no useful order afterwards.
  std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(at), seconds.end());
  return seconds[at] * 1000.0;
}

}  // namespace

load_result run_load(int port, int clients, int count, double max_seconds,
                     const std::function<std::vector<script_step>(int)> &script,
                     const std::function<void(int, bool)> &done, int step_timeout_ms, bool tls, bool resume) {
  using clock_type = std::chrono::steady_clock;
  std::atomic<int> tickets{0};
  std::atomic<int> failures{0};
  std::atomic<int> offered{0};
  std::atomic<int> resumed{0};
  std::mutex merge;
  std::vector<double> latencies;
  std::string first_failure;
  const auto start = clock_type::now();
  const auto stop_starting = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(max_seconds));

  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(clients));
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      std::vector<double> mine;
      std::string my_failure;
      // Lives as long as the client's loop, so each session can offer what the one before left
      // behind.
      tls_memory memory;
      // The ticket is taken before the clock is read, so at most count sessions start; one already
      // under way at the deadline still runs to its end.
      while (tickets.fetch_add(1) < count && clock_type::now() < stop_starting) {
        const session_result r = run_session(port, script(c), step_timeout_ms, "", tls, {}, resume ? &memory : nullptr);
        if (r.offered) ++offered;
        if (r.resumed) ++resumed;
        mine.push_back(r.seconds);
        if (!r.ok) {
          ++failures;
          if (my_failure.empty()) my_failure = r.failure;
        }
        done(c, r.ok);
      }
      std::lock_guard<std::mutex> guard(merge);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      // This keeps a failure of the first client to merge one, not necessarily the earliest in
      // time.
      if (first_failure.empty()) first_failure = my_failure;
    });
  for (auto &t : threads) t.join();

  load_result result;
  result.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  result.sessions = static_cast<int>(latencies.size());
  result.failures = failures.load();
  result.offered = offered.load();
  result.resumed = resumed.load();
  result.p50_ms = percentile_ms(latencies, 0.50);
  result.p99_ms = percentile_ms(latencies, 0.99);
  result.first_failure = first_failure;
  result.session_seconds = std::move(latencies);
  return result;
}

void load_result_merge(load_result &into, const load_result &part) {
  into.sessions += part.sessions;
  into.failures += part.failures;
  into.seconds += part.seconds;
  into.session_seconds.insert(into.session_seconds.end(), part.session_seconds.begin(), part.session_seconds.end());
  // Percentiles of two runs cannot be added or averaged, so they are taken afresh from the pooled
  // times.
  into.p50_ms = percentile_ms(into.session_seconds, 0.50);
  into.p99_ms = percentile_ms(into.session_seconds, 0.99);
  if (into.first_failure.empty()) into.first_failure = part.first_failure;
}
