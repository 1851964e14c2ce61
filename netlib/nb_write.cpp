// The non-blocking write transport, with the TLS branch of a secure record.
#include "netlib/transport_cycle.h"
#include "netlib/tls_error_details.h"
#include "netlib/winsock_binding.h"
#include "secure/cryptlib_binding.h"

namespace {
constexpr DWORD in_progress_pause_ms = 55;
constexpr DWORD would_block_pause_ms = 1;

// What one push of the remaining bytes gave: the count taken, or a
// negative status with the number and name of the step that failed.
struct push_outcome {
  int32_t status = 0;
  int32_t count = 0;
  int line_number = 19;
  const char *what = "write";
};

// cryptPushData of the remaining bytes, then cryptFlushData when any were
// taken.
push_outcome push_to_session(tcp_conn *conn, const write_progress &progress) {
  push_outcome outcome;
  if (!cryptlib.cryptPushData) {
    outcome.status = tls_status_entry_missing;
    return outcome;
  }
  int copied = 0;
  outcome.status = cryptlib.cryptPushData(conn->tls_session, progress.position(), progress.remaining(), &copied);
  if (outcome.status < 0 || copied == 0) return outcome;
  outcome.count = copied;
  outcome.line_number = 24;
  outcome.what = "flush";
  outcome.status = cryptlib.cryptFlushData ? cryptlib.cryptFlushData(conn->tls_session) : tls_status_entry_missing;
  return outcome;
}
}  // namespace

int32_t nb_write(tcp_conn *conn, const char *data, int32_t length) {
  if (length <= 0) return length;
  write_progress progress(data, length);
  transport_clock clock(conn);
  for (;;) {
    if (clock.expired(conn)) {
      tcp_transcript(conn, "10: Socket write timeout");
      return 0;
    }
    if (conn->flags & secure) {
      push_outcome outcome = push_to_session(conn, progress);
      if (outcome.status < 0) {
        report_tls_failure(conn, outcome.line_number, outcome.what, outcome.status);
        return -1;
      }
      if (outcome.count > 0 && progress.take(outcome.count)) return length;
      continue;
    }

    int ready = select_socket(conn, select_for::writing, transport_select_wait(conn));
    if (ready == SOCKET_ERROR) {
      if (in_progress_retries(conn, "13: Select error", in_progress_pause_ms)) continue;
      return -1;
    }
    if (ready == 0) {
      Sleep(would_block_pause_ms);
      continue;
    }

    int sent = winsock.send(conn->sock, progress.position(), progress.remaining(), 0);
    if (sent == SOCKET_ERROR) {
      int32_t code = winsock_last_error();
      if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS) {
        Sleep(would_block_pause_ms);
        continue;
      }
      transcript_socket_error(conn, "9: Socket write error");
      return -1;
    }
    if (progress.take(sent)) return length;
  }
}
