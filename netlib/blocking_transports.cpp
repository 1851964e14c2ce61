// The blocking read and write transports (option_blocking): the same wait
// cycle over blocking sockets, with longer pauses and no TLS branch.
#include "netlib/transport_cycle.h"
#include "netlib/winsock_binding.h"

namespace {
constexpr DWORD in_progress_pause_ms = 250;
constexpr DWORD receive_in_progress_pause_ms = 100;

// recv, repeated at once after a pause while a blocking call is in
// progress, but not past the operation's time limit: *timed_out tells a
// give-up at the limit from the last recv's own result.
int receive_past_blocking_call(tcp_conn *conn, const read_progress &progress, const transport_clock &clock,
                               bool *timed_out) {
  *timed_out = false;
  for (;;) {
    int received = winsock.recv(conn->sock, progress.position(), progress.remaining(), 0);
    if (received != SOCKET_ERROR || winsock_last_error() != WSAEINPROGRESS) return received;
    if (clock.limit_reached()) {
      *timed_out = true;
      return 0;
    }
    Sleep(receive_in_progress_pause_ms);
  }
}
}  // namespace

int32_t blocking_read(tcp_conn *conn, char *buffer, int32_t size, int32_t wanted) {
  if (conn->out_count != 0) tcp_flush(conn);
  read_progress progress(buffer, size, wanted);
  transport_clock clock(conn);
  for (;;) {
    if (clock.expired(conn)) {
      tcp_transcript(conn, "8: Socket read timeout");
      return 0;
    }
    int ready = select_socket(conn, select_for::reading, transport_select_wait(conn));
    if (ready == SOCKET_ERROR) {
      if (in_progress_retries(conn, "13: Select error", in_progress_pause_ms)) continue;
      return -1;
    }
    if (ready == 0) continue;

    bool timed_out = false;
    int received = receive_past_blocking_call(conn, progress, clock, &timed_out);
    if (timed_out) {
      tcp_transcript(conn, "8: Socket read timeout");
      return 0;
    }
    if (received == SOCKET_ERROR) {
      transcript_socket_error(conn, "7: Socket read error");
      return -1;
    }
    int32_t result = 0;
    if (progress.take(received, &result)) return result;
  }
}

int32_t blocking_write(tcp_conn *conn, const char *data, int32_t length) {
  if (length == 0) return 0;
  write_progress progress(data, length);
  transport_clock clock(conn);
  for (;;) {
    if (clock.expired(conn)) {
      tcp_transcript(conn, "10: Socket write timeout");
      return 0;
    }
    int ready = select_socket(conn, select_for::writing, transport_select_wait(conn));
    if (ready == SOCKET_ERROR) {
      if (in_progress_retries(conn, "14: Select error", in_progress_pause_ms)) continue;
      return -1;
    }
    if (ready == 0) continue;

    int sent = winsock.send(conn->sock, progress.position(), progress.remaining(), 0);
    if (sent == SOCKET_ERROR) {
      if (in_progress_retries(conn, "9: Socket write error", in_progress_pause_ms)) continue;
      return -1;
    }
    if (progress.take(sent)) return length;
  }
}
