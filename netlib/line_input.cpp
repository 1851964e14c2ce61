// Line and byte input through the record's input buffer.
#include "netlib/tcp_conn.h"

namespace {

// The input buffer rule: the next unconsumed byte, refilling the buffer
// from the read entry (wanted count 0) when it is empty. False when the
// refill gives nothing (time-out, peer closed, failure).
bool take_byte(tcp_conn *conn, char *byte) {
  if (conn->in_count <= 0) {
    int32_t received = transports.read(conn, conn->in_buffer, conn->buffer_size, 0);
    if (received < 1) return false;
    conn->bytes_in += received;
    conn->in_count = received;
    conn->in_next = conn->in_buffer;
  }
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
  int32_t room = size - 2;
  int32_t stored = 0;
  char byte = 0;
  do {
    if (!take_byte(conn, &byte)) {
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
  if (count > size - 1) count = size - 1;
  for (int32_t stored = 0; stored < count; ++stored) {
    if (!take_byte(conn, &buffer[stored])) {
      clear_text(buffer, size);
      return 0;
    }
  }
  if (count < 0) count = 0;
  buffer[count] = '\0';
  return count;
}
