// Outbound connections: resolve, make a non-blocking stream socket, and
// wait for the connection with the record's time limit.
#include <cstring>

#include "netlib/ctime_text.h"
#include "netlib/settings_record.h"
#include "netlib/tcp_conn.h"
#include "netlib/transport_cycle.h"
#include "netlib/winsock_binding.h"

namespace {

constexpr DWORD in_progress_pause_ms = 250;

// Shuts the socket down both ways and closes it, results ignored. The
// record then holds INVALID_SOCKET: the closed handle's number may soon
// belong to another connection, which a later tcp_close must not touch.
int32_t give_up(tcp_conn *conn) {
  winsock.shutdown(conn->sock, WS_SD_BOTH);
  winsock.closesocket(conn->sock);
  conn->sock = INVALID_SOCKET;
  return -1;
}

int32_t report_and_give_up(tcp_conn *conn, const char *format, int32_t code) {
  tcp_transcript(conn, format, code, winsock_error_text(code));
  return give_up(conn);
}

// The address of host (dotted or a name), in network byte order; false
// after writing the numbered line when there is none.
bool find_address(tcp_conn *conn, const char *host, winsock_in_addr *address) {
  if (is_dotted_address(host)) {
    address->s_addr = winsock.inet_addr(host);
    if (address->s_addr == WS_INADDR_NONE) {
      tcp_transcript(conn, "1: Bad address \"%s\"", host);
      return false;
    }
    return true;
  }
  winsock_hostent *entry = winsock.gethostbyname(host);
  if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) {
    tcp_transcript(conn, "2: Bad address \"%s\"", host);
    return false;
  }
  std::memcpy(&address->s_addr, entry->h_addr_list[0], sizeof address->s_addr);
  return true;
}

enum class wait_outcome { connected, peer_failed, select_failed, timed_out };

// One select for the pending connect, past "in progress" conditions.
// Above 0 ready, 0 nothing, -1 failed (the code in *code).
int select_pending(tcp_conn *conn, select_for which, uint32_t wait_ms, int32_t *code) {
  int ready = select_socket(conn, which, wait_ms);
  if (ready != SOCKET_ERROR) return ready;
  *code = winsock_last_error();
  return -1;
}

// Waits for the connect to finish: a failed attempt shows in the exception
// set, a completed one in the write set. The callback is asked after each
// pair of empty waits; its -1 ends the wait at once.
wait_outcome wait_for_connection(tcp_conn *conn, int32_t *code) {
  // The reverse of the transports' choice: long waits while a callback
  // paces the loop, short ones otherwise.
  uint32_t wait_ms = conn->poll_callback ? 1000 : 100;
  DWORD start = GetTickCount();
  uint32_t limit = conn->timeout_ms;
  while (static_cast<uint32_t>(GetTickCount() - start) < limit) {
    int failed = select_pending(conn, select_for::exception, wait_ms, code);
    if (failed < 0 && *code == WSAEINPROGRESS) {
      Sleep(in_progress_pause_ms);
      continue;
    }
    if (failed < 0) return wait_outcome::select_failed;
    if (failed > 0) return wait_outcome::peer_failed;

    int writable = select_pending(conn, select_for::writing, wait_ms, code);
    if (writable < 0 && *code == WSAEINPROGRESS) {
      Sleep(in_progress_pause_ms);
      continue;
    }
    if (writable < 0) return wait_outcome::select_failed;
    if (writable > 0) return wait_outcome::connected;

    if (conn->poll_callback && conn->poll_callback(conn->poll_data) == -1) break;
  }
  return wait_outcome::timed_out;
}

// connect, retried after a pause while another call is in progress. The
// retries are bounded by the record's time limit.
int call_connect(tcp_conn *conn, const winsock_sockaddr_in *peer, int32_t *code) {
  DWORD start = GetTickCount();
  for (;;) {
    if (winsock.connect(conn->sock, reinterpret_cast<const winsock_sockaddr *>(peer), sizeof *peer) == 0) return 0;
    *code = winsock_last_error();
    if (*code != WSAEINPROGRESS) return SOCKET_ERROR;
    if (static_cast<uint32_t>(GetTickCount() - start) >= conn->timeout_ms) return SOCKET_ERROR;
    Sleep(in_progress_pause_ms);
  }
}

}  // namespace

int32_t tcp_connect(const char *host, int32_t port, tcp_conn *conn) {
  if (!conn || !host) return -1;
  conn->bytes_in = 0;
  conn->bytes_out = 0;
  conn->out_count = 0;
  conn->in_count = 0;
  if (conn->timeout_ms == 0) conn->timeout_ms = tcp_default_timeout_s * 1000;

  if (conn->transcript_on) {
    char when[64];
    tcp_transcript(conn, "--- %s ---", ctime_now_text(when, sizeof when));
    tcp_transcript(conn, "Connect to '%s:%d', timeout %u.", host, port, tcp_default_timeout_s);
  }

  winsock_sockaddr_in peer{};
  if (!find_address(conn, host, &peer.sin_addr)) return -1;
  peer.sin_family = WS_AF_INET;
  peer.sin_port = winsock.htons(static_cast<u_short>(port));

  conn->sock = winsock.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (conn->sock == INVALID_SOCKET) {
    int32_t code = winsock_last_error();
    tcp_transcript(conn, "3: Socket failed, %d (%s)", code, winsock_error_text(code));
    return -1;
  }
  if (!network_option_set(option_blocking)) {
    u_long non_blocking = 1;
    if (winsock.ioctlsocket(conn->sock, WS_FIONBIO, &non_blocking) != 0)
      return report_and_give_up(conn, "4: Nonblocking failure, %d (%s)", winsock_last_error());
  }

  int32_t code = 0;
  if (call_connect(conn, &peer, &code) == 0) return static_cast<int32_t>(conn->sock);
  if (code == WSAEINPROGRESS) {
    tcp_transcript(conn, "6: Socket timeout");
    return give_up(conn);
  }
  if (code != WSAEWOULDBLOCK) return report_and_give_up(conn, "5: Connect failed, %d (%s)", code);

  switch (wait_for_connection(conn, &code)) {
    case wait_outcome::connected:
      return static_cast<int32_t>(conn->sock);
    case wait_outcome::peer_failed:
      tcp_transcript(conn, "15: Peer connect failure");
      return give_up(conn);
    case wait_outcome::select_failed:
      return report_and_give_up(conn, "5: Connect failed, %d (%s)", code);
    case wait_outcome::timed_out:
      break;
  }
  tcp_transcript(conn, "6: Socket timeout");
  return give_up(conn);
}
