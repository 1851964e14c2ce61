// Closing a connection: end its TLS session, shut the socket down, close
// it with bounded retries, and release the record when it asks for that.
#include "netlib/ctime_text.h"
#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"
#include "secure/tls_session.h"

namespace {

constexpr int close_attempt_limit = 26;
constexpr DWORD close_retry_pause_ms = 250;

void write_closing_lines(tcp_conn *conn) {
  if (!conn->transcript_on) return;
  char when[64];
  tcp_transcript(conn, "--- Connection closed normally at %s. ---", ctime_now_text(when, sizeof when));
  tcp_transcript(conn, "%s", "");
}

// closesocket, retried while the socket is busy; 0 closed, -1 given up.
int32_t close_socket(tcp_conn *conn) {
  for (int attempt = 1;; ++attempt) {
    if (winsock.closesocket(conn->sock) == 0) {
      write_closing_lines(conn);
      return 0;
    }
    int32_t code = winsock_last_error();
    tcp_transcript(conn, "00: Warning, close error %d (%s)", code, winsock_error_text(code));
    if (attempt == close_attempt_limit) {
      tcp_transcript(conn, "12: Close retry failure (%d).", code);
      return -1;
    }
    if (code != WSAEWOULDBLOCK && code != WSAEINPROGRESS) {
      // "?\?!" is the text "??!", written so that it is no trigraph.
      tcp_transcript(conn, "11: Close error?\?! (%d)", code);
      return -1;
    }
    Sleep(close_retry_pause_ms);
  }
}

}  // namespace

int32_t tcp_close(tcp_conn *conn) {
  if (!conn) return -1;
  tls_end(conn);  // only a secure record has a session to end
  winsock.shutdown(conn->sock, WS_SD_BOTH);
  int32_t result = close_socket(conn);
  // Closed or given up, the handle is no longer this record's.
  conn->sock = INVALID_SOCKET;
  if (conn->flags & free_on_close) tcp_free(conn);
  return result;
}
