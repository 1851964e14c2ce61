// One scripted PopPass client session over loopback, with a time limit on
// every step.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One step: send `send` (unless empty), then read one line that must equal
// `expect` (unless empty).
struct script_step {
  std::string send;
  std::string expect;
};

struct session_result {
  bool ok = false;
  bool offered = false;  // inside TLS: a session was offered for resumption
  bool resumed = false;  // and the server resumed it
  double seconds = 0;  // connect to the last expected reply
  std::string failure;  // what went wrong, when not ok
};

// Connects to 127.0.0.1:port (from the loopback address source, when one is
// given) and runs the steps; each step may take at most step_timeout_ms.
// With tls, a TLS handshake (1.2 or later, the certificate not checked)
// comes first and the steps run inside TLS. before_step(i), when given, is
// called before step i is sent (to hold lines back until an instant).
// With memory, the TLS session offers the session that memory holds for
// resumption, and memory then holds this connection's session for the next.
struct tls_memory;
session_result run_session(int port, const std::vector<script_step> &steps, int step_timeout_ms,
                           const std::string &source = "", bool tls = false,
                           const std::function<void(size_t)> &before_step = {}, tls_memory *memory = nullptr);

// One client's TLS session, kept from one of its connections to the next.
struct tls_memory {
  tls_memory() = default;
  ~tls_memory();
  tls_memory(const tls_memory &) = delete;
  tls_memory &operator=(const tls_memory &) = delete;
  void *session = nullptr;  // the OpenSSL session to offer, or null
};

// An open connection that has received its greeting line and then stays
// silent (for idle-memory measurement). fd is -1 when it failed.
int open_idle_connection(int port, const std::string &greeting, int timeout_ms);

// The same inside TLS (a full handshake, then the greeting); tls is null
// when it failed. close_idle_tls_connection ends it.
struct idle_tls_connection {
  int fd = -1;
  void *tls = nullptr;
};
idle_tls_connection open_idle_tls_connection(int port, const std::string &greeting, int timeout_ms);
void close_idle_tls_connection(idle_tls_connection &c);
