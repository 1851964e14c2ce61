// Helpers for the account tests: hashes to put in hand-written account
// files, and a child process to run a scenario in.
#pragma once

#include <functional>
#include <string>

namespace halvern_test {

// A fresh crypt hash of password (fails the test when hashing fails).
std::string hash_of(const char *password);

// A crypt text of password that libxcrypt makes for prefix and count
// ("$1$", "$2y$" with 4, "" for DES...), on a fixed salt; "*" when it
// cannot.
std::string crypt_text(const char *password, const char *prefix, unsigned long count);

// Runs body in a forked child and answers its exit status (0..255), or -1
// when it died of a signal.
int run_in_child(const std::function<int()> &body);

// In the calling (single-threaded, freshly forked) process: a private mount
// namespace (and user namespace when not root) where dir is a new tmpfs of
// size_kib. True when set up.
bool private_tmpfs_at(const std::string &dir, int size_kib);

}  // namespace halvern_test
