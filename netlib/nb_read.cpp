// The non-blocking read transport, with the TLS branch of a secure record.
#include <algorithm>

#include "netlib/transport_cycle.h"
#include "netlib/tls_error_details.h"
#include "netlib/winsock_binding.h"
#include "secure/cryptlib_binding.h"

namespace {
constexpr DWORD in_progress_pause_ms = 55;

// One cryptPopData of up to the remaining count; its status.
int32_t pop_from_session(tcp_conn *conn, const read_progress &progress, int32_t *count) {
  *count = 0;
  if (!cryptlib.cryptPopData) return tls_status_entry_missing;
  int copied = 0;
  int32_t status = cryptlib.cryptPopData(conn->tls_session, progress.position(), progress.remaining(), &copied);
  *count = copied;
  return status;
}

// After a pop that decrypted nothing: waits until the socket has input,
// at most one cycle's wait and never past the time limit. Its result does
// not matter: the next cycle asks the session again, and a failure of the
// socket shows in the session's next pop.
void wait_for_session_input(const tcp_conn *conn, const transport_clock &clock) {
  uint32_t wait = std::min(transport_select_wait(conn), clock.left());
  if (wait > 0) select_socket(conn, select_for::reading, wait);
}
}  // namespace

int32_t nb_read(tcp_conn *conn, char *buffer, int32_t size, int32_t wanted) {
  if (conn->out_count != 0) tcp_flush(conn);
  read_progress progress(buffer, size, wanted);
  transport_clock clock(conn);
  for (;;) {
    if (clock.expired(conn)) {
      tcp_transcript(conn, "8: NB Socket read timeout");
      return 0;
    }
    int32_t result = 0;
    if (conn->flags & secure) {
      int32_t count = 0;
      int32_t status = pop_from_session(conn, progress, &count);
      if (status < 0) {
        report_tls_failure(conn, 18, "read", status);
        return -1;
      }
      if (count > 0) {
        if (progress.take(count, &result)) return result;
        continue;
      }
      // Nothing decrypted. A session with no read wait answers at once:
      // wait for the socket as a plain cycle does, so the loop never spins.
      wait_for_session_input(conn, clock);
      continue;
    }

    int ready = select_socket(conn, select_for::reading, transport_select_wait(conn));
    if (ready == SOCKET_ERROR) {
      if (in_progress_retries(conn, "13: NB Select error", in_progress_pause_ms)) continue;
      return -1;
    }
    if (ready == 0) continue;

    int received = winsock.recv(conn->sock, progress.position(), progress.remaining(), 0);
    if (received == SOCKET_ERROR) {
      int32_t code = winsock_last_error();
      if (code == WSAEWOULDBLOCK) continue;
      if (code == WSAEINPROGRESS) {
        Sleep(in_progress_pause_ms);
        continue;
      }
      transcript_socket_error(conn, "7: NB Socket read error");
      return -1;
    }
    if (progress.take(received, &result)) return result;
  }
}
