/*
 * Keeps one request per thread; each scope saves the one it replaces, so nested scopes must end in
 * reverse order.
 */
#include "host/accounts/account_request.h"

namespace {
thread_local account_request current;
}  // namespace

const account_request &account_request_current() { return current; }

bool account_request_expired(const account_request &request) {
  // A deadline equal to now already counts as expired.
  return request.deadline != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() >= request.deadline;
}

account_request_scope::account_request_scope(const account_request &request) : previous_(current) {
  current = request;
}

account_request_scope::~account_request_scope() { current = previous_; }
