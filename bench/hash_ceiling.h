// How many password checks per second this machine can hash in-process:
// the ceiling for logins. Long-lived threads, one per worker, check the
// account's stored hash directly, with no account file, pool or session
// around the hash.
#pragma once

#include <string>

// Checks password against the stored hash of user in the file back end of
// base_dir from `threads` threads for about `seconds` (bounded to 200
// checks per thread); checks per second.
double measure_hash_rate(const std::string &base_dir, const std::string &user, const std::string &password,
                         int threads, double seconds);
