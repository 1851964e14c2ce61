// Login rate by the size of the account file: the host serving a
// passwd-file of 10 users and one of 100,000 (about 13 MB), 8 clients
// logging in again and again as 8 users of the configured scheme, on port
// 106 of the private network namespace the benchmark runs in, a fresh host
// for each of a few alternating rounds. Bounded in sessions and seconds.
#pragma once

#include <string>

// Prints the two rates and their ratio. Answers 0 when measured, 1 when the
// files or the host could not be set up.
int run_file_size(const std::string &host_program, bool quick);
