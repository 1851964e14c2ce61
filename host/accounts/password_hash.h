// Password hashing for the account file: yescrypt for new hashes, any
// crypt(3) form for checks. Thread-safe; buffers that held a password are
// wiped before they are released.
#pragma once

#include <string>
#include <string_view>

// A fresh hash of password with a random salt into hash. True on success.
bool password_hash_new(const char *password, std::string &hash);

// True when password hashes to stored. A stored text that is no valid hash
// ("", "*", "!...") matches nothing.
bool password_hash_matches(const char *password, std::string_view stored);
