// The connection record: creation, release, and its small setters.
#include <cstring>

#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"
#include "runtime/ama.h"
#include "runtime/wipe_memory.h"
#include "secure/cryptlib_binding.h"
#include "textfile/text_routines.h"

namespace {
constexpr uint16_t record_alloc_id = 13104;
constexpr uint16_t in_buffer_alloc_id = 13105;
constexpr uint16_t out_buffer_alloc_id = 13106;

// Zero selects the default, 30 s * 1000 = 30000 ms. Both tcp_create and tcp_set_timeout store
// their value through here, so neither leaves a limit of 0 in a record.
uint32_t effective_timeout(uint32_t timeout_ms) {
  return timeout_ms ? timeout_ms : tcp_default_timeout_s * 1000;
}
}  // namespace

tcp_conn *tcp_create(uint32_t flags, int32_t buffer_size, uint32_t timeout_ms) {
  auto *conn = static_cast<tcp_conn *>(ama_malloc(sizeof(tcp_conn), record_alloc_id));
  if (!conn) return nullptr;
  // Later code relies on these zeros: tls_session 0 means no session to destroy, and an empty
  // transcript_name makes the first transcript line generate one.
  std::memset(conn, 0, sizeof *conn);
  if (buffer_size == 0) buffer_size = tcp_default_buffer_size;
  // A negative size cannot be allocated: refuse it like a failed allocation.
  if (buffer_size < 0) {
    ama_free(conn);
    return nullptr;
  }
  // The size is positive by now, so the cast cannot turn a value such as -1 into 4294967295.
  conn->in_buffer = static_cast<char *>(ama_malloc(static_cast<uint32_t>(buffer_size), in_buffer_alloc_id));
  if (!conn->in_buffer) {
    ama_free(conn);
    return nullptr;
  }
  conn->out_buffer = static_cast<char *>(ama_malloc(static_cast<uint32_t>(buffer_size), out_buffer_alloc_id));
  if (!conn->out_buffer) {
    ama_free(conn->in_buffer);
    ama_free(conn);
    return nullptr;
  }
  conn->buffer_size = buffer_size;
  conn->flags = flags;
  conn->timeout_ms = effective_timeout(timeout_ms);
  // The switch is sampled once here; changing it later does not affect this record.
  if (transcript_switch_value() != 0 || (flags & force_transcript)) conn->transcript_on = 1;
  return conn;
}

int32_t tcp_free(tcp_conn *conn) {
  if (!conn) return 0;
  // The input buffer has held every line received, passwords included.
  if (conn->buffer_size > 0) {
    // The wipe covers the full allocated size, not in_count, because consumed bytes stay in the
    // buffer. It must come before ama_free.
    wipe_memory(conn->in_buffer, static_cast<size_t>(conn->buffer_size));
    wipe_memory(conn->out_buffer, static_cast<size_t>(conn->buffer_size));
  }
  ama_free(conn->out_buffer);
  ama_free(conn->in_buffer);
  // A record freed without tcp_close may still hold a session.
  if (conn->tls_session != 0) {
    if (cryptlib.cryptDestroySession) cryptlib.cryptDestroySession(conn->tls_session);
    conn->tls_session = 0;
  }
  ama_free(conn);
  return 1;
}

SOCKET tcp_attach(tcp_conn *conn, SOCKET sock) {
  if (!conn) return 0;
  // Neither socket is closed here; the caller becomes responsible for the one handed back.
  SOCKET previous = conn->sock;
  conn->sock = sock;
  return previous;
}

int32_t tcp_set_callback(tcp_conn *conn, tcp_poll_callback callback, uint32_t poll_data) {
  if (!conn) return 0;
  conn->poll_callback = callback;
  conn->poll_data = poll_data;
  return 1;
}

uint32_t tcp_set_timeout(tcp_conn *conn, uint32_t timeout_ms) {
  if (!conn) return 0;
  uint32_t previous = conn->timeout_ms;
  conn->timeout_ms = effective_timeout(timeout_ms);
  return previous;
}

u_long tcp_peer_address(tcp_conn *conn, char *text) {
  if (!conn) return 0;
  winsock_sockaddr_in peer{};
  int length = sizeof peer;
  if (winsock.getpeername(conn->sock, reinterpret_cast<winsock_sockaddr *>(&peer), &length) != 0) return 0;
  const char *dotted = winsock.inet_ntoa(peer.sin_addr);
  if (!dotted) return 0;
  if (text) {
    copy_bounded(text, dotted, 16);
  }
  return winsock.inet_addr(dotted);
}
