// Password hashing for the account file: yescrypt for new hashes, any
// crypt(3) form for checks. Thread-safe; buffers that held a password are
// wiped before they are released.
#pragma once

#include <string>
#include <string_view>

// A fresh hash of password with a random salt into hash. True on success.
bool password_hash_new(const char *password, std::string &hash);

// True when password hashes to stored. A stored text that is no valid hash
// ("", "*", "!...") matches nothing, and still costs one hash (see
// password_hash_spend), so that a locked account answers in the time of a
// wrong password.
bool password_hash_matches(const char *password, std::string_view stored);

// Spends one hash of password on a dummy hash of the scheme and cost of new
// hashes, and throws the result away: what a refusal costs when there is no
// real hash to check against (an unknown name, a locked account).
void password_hash_spend(const char *password);

// Makes the dummy hash now (otherwise at the first password_hash_spend), so
// that the first refusal of a serving host costs no more than later ones.
// True when the dummy is ready.
bool password_hash_prepare();

// How many hashes this process has computed so far (new, checked and spent
// ones alike).
unsigned long password_hash_count();
