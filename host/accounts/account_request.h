// The request an account operation serves: which client asked, and by when
// the answer must come. A session thread sets it with an
// account_request_scope around its call into the accounts; the hash pool
// carries it to the worker that runs the job (hash_pool.h), so that a back
// end running there sees the same request (the PAM helper names the
// client's address to PAM, the pool drops a job whose deadline passed).
#pragma once

#include <chrono>
#include <cstdint>

struct account_request {
  uint32_t client_address = 0;  // IPv4, network byte order, 0 unknown
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();  // max: none
};

// The calling thread's current request: on a session thread as the
// innermost account_request_scope set it; on a pool worker, the request of
// the job it runs; elsewhere a request without address or deadline.
const account_request &account_request_current();

// True when the request has a deadline and it has passed.
bool account_request_expired(const account_request &request);

// Makes a request the calling thread's current one for the scope's life and
// restores the previous one when it ends. Scopes nest; each lives on one
// thread.
class account_request_scope {
 public:
  explicit account_request_scope(const account_request &request);
  ~account_request_scope();
  account_request_scope(const account_request_scope &) = delete;
  account_request_scope &operator=(const account_request_scope &) = delete;

 private:
  account_request previous_;
};
