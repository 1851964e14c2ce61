// How many password checks per second this machine can hash in-process:
// the ceiling for logins. Long-lived threads, one per worker, check the
// account's stored hash directly, with no account file, pool or session
// around the hash.
#pragma once

#include <functional>
#include <string>

#include "load_run.h"

// Checks password against the stored hash of user in the file back end of
// base_dir from `threads` threads for about `seconds` (bounded to 200
// checks per thread); checks per second.
double measure_hash_rate(const std::string &base_dir, const std::string &user, const std::string &password,
                         int threads, double seconds);

// A row of load measured against the ceiling around it. The machine may be
// shared, and its other load can move the ceiling by half within a minute:
// a ceiling measured only before and after a long row compares the row with
// moments seconds away from most of it. The row therefore runs in slices,
// with the ceiling measured (while the servers are idle) before the first
// slice and after each one, and each slice is compared with the mean of the
// two measurements around it.
struct ceiling_row {
  load_result load;       // the slices merged
  double ceiling = 0;     // the measurements around each slice, weighted by its time
  double lowest = 0;      // the least and most of the measurements, to show
  double highest = 0;     //   how far the machine's load moved them
  double outer = 0;       // the mean of the first and the last alone, for comparison
  int measurements = 0;
};

// Runs slice(i) for i = 0 .. slices-1, measuring ceiling() before the first
// and after each. A slice that started no session ends the row.
ceiling_row run_between_ceilings(int slices, const std::function<load_result(int)> &slice,
                                 const std::function<double()> &ceiling);
