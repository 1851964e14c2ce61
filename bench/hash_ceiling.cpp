#include "hash_ceiling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/hashing/password_hash.h"

double measure_hash_rate(const std::string &base_dir, const std::string &user, const std::string &password,
                         int threads, double seconds) {
  std::string text;
  account_entry entry;
  if (account_file_read(account_file_path(base_dir.c_str()), text) != 1 || !account_file_find(text, user, &entry))
    return 0;
  const std::string stored(account_entry_hash(text, entry));
  using clock_type = std::chrono::steady_clock;
  std::atomic<long> checks{0};
  const auto start = clock_type::now();
  const auto stop = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int n = 0; n < 200 && clock_type::now() < stop; ++n)
        if (password_hash_matches(password.c_str(), stored)) ++checks;
    });
  for (auto &w : workers) w.join();
  const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  return elapsed > 0 ? static_cast<double>(checks.load()) / elapsed : 0;
}

ceiling_row run_between_ceilings(int slices, const std::function<load_result(int)> &slice,
                                 const std::function<double()> &ceiling) {
  ceiling_row row;
  double before = ceiling();
  const double first = before;
  row.lowest = row.highest = before;
  row.measurements = 1;
  double weighted = 0;
  for (int i = 0; i < slices; ++i) {
    const load_result part = slice(i);
    if (part.sessions == 0) break;
    const double after = ceiling();
    row.lowest = std::min(row.lowest, after);
    row.highest = std::max(row.highest, after);
    ++row.measurements;
    weighted += part.seconds * (before + after) / 2;
    load_result_merge(row.load, part);
    before = after;
  }
  row.ceiling = row.load.seconds > 0 ? weighted / row.load.seconds : before;
  row.outer = (first + before) / 2;
  return row;
}
