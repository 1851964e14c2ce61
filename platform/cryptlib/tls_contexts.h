// The OpenSSL contexts that TLS sessions are made from. A server key gets
// one context, built at its first session and shared by every later one;
// client sessions share one context per kind of peer check. A session holds
// its context, so a context (and the key it carries) outlives the key's
// handle until the last session made from it ends.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "openssl_handles.h"
#include "ticket_keys.h"

namespace cl32 {

struct context_object;

// Counts itself in `count` for as long as it lives.
struct live_mark {
  explicit live_mark(std::atomic<int> &count) : count_(count) { count_.fetch_add(1); }
  ~live_mark() { count_.fetch_sub(1); }
  live_mark(const live_mark &) = delete;
  live_mark &operator=(const live_mark &) = delete;

 private:
  std::atomic<int> &count_;
};

// TLS contexts alive (CRYPT_OPTION_LIVE_TLS_CONTEXTS) and key contexts
// alive, whether their handles are still open or only sessions hold them
// (CRYPT_OPTION_LIVE_KEYS).
extern std::atomic<int> live_tls_contexts;
extern std::atomic<int> live_key_contexts;

// A server key's context and the keys that seal its tickets (declared
// first: the context refers to them until it is freed).
struct server_tls_context {
  ticket_keys tickets;
  ssl_ctx_ptr ctx;
  live_mark alive{live_tls_contexts};
};

// The server context of key (a key with its certificate), built on the
// first call; called with key.lock held. The context, or null with the
// reason in *why.
std::shared_ptr<SSL_CTX> server_context_get(context_object &key, std::string *why);

// The shared client context that checks the server's certificate against
// the system's trust store (verify) or leaves the check to the caller; the
// context, or null with the reason in *why. A verifying context is made
// again when the trust store has changed since it was made (another file
// or directory, or one changed in place). Safe from any thread.
std::shared_ptr<SSL_CTX> client_context_get(bool verify, std::string *why);

// Lets go of the shared client contexts (the library's end); sessions
// still running keep theirs.
void client_contexts_drop();

// The library-wide CRYPT_OPTION_SESSION_TICKETS: whether server sessions
// issue and accept session tickets. Read at every server activation.
bool option_session_tickets();
void set_option_session_tickets(bool on);

}  // namespace cl32
