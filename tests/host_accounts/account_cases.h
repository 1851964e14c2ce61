// One table of account cases that every back end goes through: unknown
// names, a locked account, right and wrong passwords, a change and a second
// NEWPASS, names with ':' or control characters, and concurrent changes of
// one account and of different accounts. Failures are reported through
// GoogleTest, also when run in a forked child (the caller then looks at
// testing::Test::HasFailure()).
#pragma once

#include <functional>
#include <string>

#include "host/accounts/account_backend.h"

namespace halvern_test {

struct backend_under_test {
  account_backend *backend = nullptr;
  // Locks an existing account so that its password no longer logs in.
  std::function<bool(const char *name)> lock;
  // How many accounts the concurrent cases may use (accounts creation is
  // slow on some back ends).
  int parallel_accounts = 8;
  // The back end's look-up answers "found" for every valid name and leaves
  // the refusal to the check (so that no look-up tells which accounts exist).
  bool lookup_finds_every_name = false;
};

void run_account_cases(const backend_under_test &b);

}  // namespace halvern_test
