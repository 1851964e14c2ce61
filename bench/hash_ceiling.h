// How many password checks per second this machine can hash, measured
// in-process on the benchmark's account file: the ceiling for logins.
#pragma once

#include <string>

// Runs accounts_check on the given account from `threads` threads for about
// `seconds` (bounded to 200 checks per thread); checks per second.
double measure_hash_rate(const std::string &base_dir, const std::string &user, const std::string &password,
                         int threads, double seconds);
