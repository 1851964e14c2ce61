// Line and byte input through the record's input buffer.
#include "netlib/tcp_conn.h"

namespace {

// A command line as a whole must end within the record's time limit: each
// refill waits only for what is left of it, so a peer that trickles a byte
// now and then cannot hold the line (and its thread) open for longer than
// one time-out.
class line_deadline {
 public:
  explicit line_deadline(const tcp_conn *conn) : start_(GetTickCount()), limit_(conn->timeout_ms) {}
  // What is left of the limit; 0 when it is used up.
  uint32_t left() const {
    uint32_t elapsed = GetTickCount() - start_;
    return elapsed < limit_ ? limit_ - elapsed : 0;
  }

 private:
  DWORD start_;
  uint32_t limit_;
};

// Refills the empty input buffer from the read entry (wanted count 0).
// With a deadline the refill waits only for what is left of it; without
// one it has the record's whole time limit, as every read has. False when
// the refill gives nothing (time-out, peer closed, failure).
bool refill(tcp_conn *conn, const line_deadline *deadline) {
  int32_t received = 0;
  if (deadline) {
    uint32_t left = deadline->left();
    if (left == 0) {
      tcp_transcript(conn, "26: Line read timeout");
      return false;
    }
    uint32_t limit = conn->timeout_ms;
    conn->timeout_ms = left;
    received = transports.read(conn, conn->in_buffer, conn->buffer_size, 0);
    conn->timeout_ms = limit;
  } else {
    received = transports.read(conn, conn->in_buffer, conn->buffer_size, 0);
  }
  if (received < 1) return false;
  conn->bytes_in += received;
  conn->in_count = received;
  conn->in_next = conn->in_buffer;
  return true;
}

// The input buffer rule: the next unconsumed byte, refilling the buffer
// when it is empty. False when the refill gives nothing.
bool take_byte(tcp_conn *conn, const line_deadline *deadline, char *byte) {
  if (conn->in_count <= 0 && !refill(conn, deadline)) return false;
  *byte = *conn->in_next++;
  --conn->in_count;
  return true;
}

void clear_text(char *buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
}

}  // namespace

int32_t tcp_read_line(tcp_conn *conn, char *buffer, int32_t size) {
  if (!conn || !buffer) return 0;
  line_deadline deadline(conn);
  int32_t room = size - 2;
  int32_t stored = 0;
  char byte = 0;
  do {
    if (!take_byte(conn, &deadline, &byte)) {
      clear_text(buffer, size);
      return 0;
    }
    if (stored < room) buffer[stored++] = byte;
  } while (byte != '\n');
  if (size <= 0) return 0;
  buffer[stored] = '\0';
  tcp_transcript(conn, ">> %.1000s", buffer);
  return stored;
}

int32_t tcp_read_bytes(tcp_conn *conn, int32_t count, char *buffer, int32_t size) {
  if (!conn || !buffer || size <= 0) return 0;
  // Each refill may wait the whole time limit: a counted read of a stream
  // that keeps flowing is read to its count.
  if (count > size - 1) count = size - 1;
  for (int32_t stored = 0; stored < count; ++stored) {
    if (!take_byte(conn, nullptr, &buffer[stored])) {
      clear_text(buffer, size);
      return 0;
    }
  }
  if (count < 0) count = 0;
  buffer[count] = '\0';
  return count;
}
