#include "host/accounts/account_backend.h"

#include "host/accounts/hashing/password_hash.h"

int hash_store_backend::check(const char *, const std::string &stored, const char *password) {
  return password_hash_matches(password, stored) ? 1 : 0;
}

int hash_store_backend::change(const char *name, const std::string &stored, const char *current,
                               const char *new_password) {
  if (current && !password_hash_matches(current, stored)) return 0;
  std::string replacement;
  if (!password_hash_new(new_password, replacement)) return 0;
  return store(name, &stored, replacement);
}

int hash_store_backend::set(const char *name, const char *password) {
  std::string replacement;
  if (!password_hash_new(password, replacement)) return 0;
  return store(name, nullptr, replacement) == 1 ? 1 : 0;
}
