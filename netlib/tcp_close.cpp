// Closing a connection: end its TLS session, shut the socket down, close
// it with bounded retries, and release the record when it asks for that.
#include "netlib/ctime_text.h"
#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"
#include "secure/cryptlib_binding.h"

namespace {

constexpr int close_attempt_limit = 26;
constexpr DWORD close_retry_pause_ms = 250;

// Ends the TLS session of a secure record: destroys the session (a failure
// is written as line 23), then the record is plain again.
void end_tls_session(tcp_conn *conn) {
  if (!(conn->flags & secure)) return;
  if (cryptlib.cryptDestroySession) {
    int32_t status = cryptlib.cryptDestroySession(conn->tls_session);
    if (status < 0) tcp_transcript(conn, "23: Error %d destroying CryptLib session.", status);
  }
  conn->tls_session = 0;
  conn->flags &= ~secure;
}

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
  end_tls_session(conn);
  winsock.shutdown(conn->sock, WS_SD_BOTH);
  int32_t result = close_socket(conn);
  if (conn->flags & free_on_close) tcp_free(conn);
  return result;
}
