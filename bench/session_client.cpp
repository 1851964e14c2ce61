/*
 * Plays a script of lines over one loopback connection, in the clear or inside TLS, and opens
 * connections that are then held silent. A session passes through connect_loopback, start_tls when
 * asked for, send_all and read_line for each step, then remember_session and close_channel. The
 * channel carries the socket and the optional SSL object, so the same line functions serve both
 * kinds. Sessions share the one client context; what a client keeps between connections lies in
 * the caller's tls_memory.
 */
#include "session_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Connects within timeout_ms (a full accept queue drops handshakes, and a
// blocking connect would then wait for minutes); answers a blocking socket.
int connect_loopback(int port, int timeout_ms, const std::string &source = "") {
  // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below can bound
  // the wait.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The port in from stays 0, so the kernel picks a free one on the given address.
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // A socket also becomes writable when its connect failed, so SO_ERROR has to tell the two
    // apart; a poll answer of 0 is the time-out.
    connected = ::poll(&p, 1, timeout_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0;
  }
  // Clearing the flags makes the socket blocking again, which SSL_connect and the read and write
  // loops count on.
  if (!connected || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return -1;
  }
  // Without this, a short line could be held back until the previous one is acknowledged, and that
  // delay would be measured as the server's.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A connection in the clear (ssl null) or inside TLS.
struct channel {
  int fd = -1;
  SSL *ssl = nullptr;
};

// One client context for every TLS session of the run: TLS 1.2 or later,
// the server's certificate not checked (the benchmark measures speed, not
// trust).
SSL_CTX *client_context() {
  static SSL_CTX *ctx = nullptr;
  static std::once_flag made;
  // Threads that arrive together wait here for one creation. If it fails, ctx stays null and
  // start_tls answers false from then on.
  std::call_once(made, [] {
    ctx = SSL_CTX_new(TLS_client_method());
    if (ctx) {
      SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
  });
  return ctx;
}

// The TLS handshake on a blocking socket, bounded by timeout_ms through the
// socket's own time-outs.
// offer: a session to offer for resumption, or null.
bool start_tls(channel &c, int timeout_ms, SSL_SESSION *offer = nullptr) {
  // 1500 ms becomes 1 s and 500000 microseconds. The limits stay on the socket after the handshake
  // and so also bound each later blocking read or write.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL_CTX *ctx = client_context();
  c.ssl = ctx ? SSL_new(ctx) : nullptr;
  // Has to come before SSL_connect, since the offer travels in the client's first message. The SSL
  // object takes its own reference; the caller keeps its one.
  if (c.ssl && offer) SSL_set_session(c.ssl, offer);
  if (!c.ssl || SSL_set_fd(c.ssl, c.fd) != 1 || SSL_connect(c.ssl) != 1) {
    // OpenSSL's error queue belongs to the thread, so leftovers would show up in a later session's
    // calls. c.ssl may still be set here, and the caller frees it through close_channel.
    ERR_clear_error();
    return false;
  }
  return true;
}

// Keeps the connection's session in memory when it can be resumed (with
// TLS 1.3, once the server's tickets have been read with its first reply).
void remember_session(const channel &c, tls_memory *memory) {
  if (!memory || !c.ssl) return;
  // get1 adds a reference, which either passes to memory or is released here. When the session
  // cannot be resumed, memory keeps the one it had.
  SSL_SESSION *session = SSL_get1_session(c.ssl);
  if (!session || SSL_SESSION_is_resumable(session) != 1) {
    SSL_SESSION_free(session);
    return;
  }
  SSL_SESSION_free(static_cast<SSL_SESSION *>(memory->session));
  memory->session = session;
}

void close_channel(channel &c) {
  if (c.ssl) {
    // Sends the closing alert once without waiting for the server's, and so must come before the
    // socket is closed.
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
    ERR_clear_error();
  }
  ::close(c.fd);
}

// Reads one line (up to and including LF) into line, keeping what follows
// it in pending. False on close, error or time-out.
bool read_line(const channel &c, std::string &pending, std::string &line, int timeout_ms) {
  const int fd = c.fd;
  // One deadline covers the whole line, so a server that sends it byte by byte gains no extra
  // time.
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // pending is searched before any read, since one read may bring several lines: "A\r\nB\r\n"
    // gives "A\r\n" now and "B\r\n" on the next call, without touching the socket.
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Bytes already decrypted need no wait.
    const int ready = c.ssl && SSL_pending(c.ssl) > 0 ? 1 : ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[1024];
    const ssize_t n = c.ssl ? SSL_read(c.ssl, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

bool send_all(const channel &c, const std::string &text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // A write may take only part of the text, so the loop goes on from sent. In the clear,
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // benchmark.
    const ssize_t n = c.ssl ? SSL_write(c.ssl, text.data() + sent, static_cast<int>(text.size() - sent))
                            : ::send(c.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

tls_memory::~tls_memory() { SSL_SESSION_free(static_cast<SSL_SESSION *>(session)); }

session_result run_session(int port, const std::vector<script_step> &steps, int step_timeout_ms,
                           const std::string &source, bool tls, const std::function<void(size_t)> &before_step,
                           tls_memory *memory) {
  session_result result;
  // Taken before the connect, so the seconds include the connection set-up and the TLS handshake.
  const auto start = clock_type::now();
  channel fd;
  fd.fd = connect_loopback(port, step_timeout_ms, source);
  if (fd.fd < 0) {
    result.failure = "connect failed";
    return result;
  }
  SSL_SESSION *offer = tls && memory ? static_cast<SSL_SESSION *>(memory->session) : nullptr;
  // Set before the handshake, so a session offered in a handshake that then fails still counts as
  // offered.
  result.offered = offer != nullptr;
  if (tls && !start_tls(fd, step_timeout_ms, offer)) {
    result.failure = "TLS handshake failed";
    close_channel(fd);
    return result;
  }
  result.resumed = tls && SSL_session_reused(fd.ssl) == 1;
  std::string pending;
  std::string line;
  result.ok = true;
  for (size_t i = 0; i < steps.size(); ++i) {
    const script_step &step = steps[i];
    if (before_step) before_step(i);
    // A step with nothing to send only reads, which suits a greeting that the server sends
    // unasked.
    if (!step.send.empty() && !send_all(fd, step.send)) {
      result.ok = false;
      result.failure = "send failed before " + step.expect;
      break;
    }
    if (step.expect.empty()) continue;
    if (!read_line(fd, pending, line, step_timeout_ms)) {
      result.ok = false;
      result.failure = "no reply, expected " + step.expect;
      break;
    }
    // The comparison is exact and includes the LF that read_line keeps, so an expect without its
    // line end never matches.
    if (line != step.expect) {
      result.ok = false;
      result.failure = "got " + line + " expected " + step.expect;
      break;
    }
  }
  result.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  // Must follow the replies, which bring the TLS 1.3 tickets, and precede close_channel, which
  // frees the SSL object. The time is already taken, so neither call is counted.
  remember_session(fd, memory);
  close_channel(fd);
  return result;
}

int open_idle_connection(int port, const std::string &greeting, int timeout_ms) {
  const int fd = connect_loopback(port, timeout_ms);
  if (fd < 0) return -1;
  std::string pending;
  std::string line;
  // The null ssl makes read_line use the plain socket. On success the caller owns the descriptor
  // and has to close it.
  if (!read_line(channel{fd, nullptr}, pending, line, timeout_ms) || line != greeting) {
    ::close(fd);
    return -1;
  }
  return fd;
}

idle_tls_connection open_idle_tls_connection(int port, const std::string &greeting, int timeout_ms) {
  idle_tls_connection idle;
  channel c;
  c.fd = connect_loopback(port, timeout_ms);
  if (c.fd < 0) return idle;
  std::string pending;
  std::string line;
  if (!start_tls(c, timeout_ms) || !read_line(c, pending, line, timeout_ms) || line != greeting) {
    close_channel(c);
    return idle;
  }
  // Socket and SSL object pass to the caller together; close_idle_tls_connection releases both.
  idle.fd = c.fd;
  idle.tls = c.ssl;
  return idle;
}

void close_idle_tls_connection(idle_tls_connection &idle) {
  if (idle.fd < 0) return;
  channel c{idle.fd, static_cast<SSL *>(idle.tls)};
  close_channel(c);
  // Back to fd -1, so that a second close of the same object does nothing.
  idle = {};
}
