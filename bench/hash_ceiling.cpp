#include "hash_ceiling.h"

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
