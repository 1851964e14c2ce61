// The send entry in front of the write transport, and the flush of the
// output buffer.
#include <cstring>

#include "netlib/tcp_conn.h"

int32_t buffered_send(tcp_conn *conn, const char *data, int32_t length) {
  if (!(conn->flags & buffered_output)) return transports.write(conn, data, length);
  if (length <= 0) return length;

  const char *position = data;
  int32_t remaining = length;
  while (remaining > 0) {
    if (conn->out_count == 0 && remaining > conn->buffer_size) {
      // Too long for the buffer: all of it goes out at once. Everything
      // written means the whole call was taken, so the answer is the
      // caller's length, also when a full buffer went out before.
      int32_t written = transports.write(conn, position, remaining);
      return written == remaining ? length : written;
    }
    int32_t room = conn->buffer_size - conn->out_count;
    if (room <= remaining) {
      std::memcpy(conn->out_buffer + conn->out_count, position, static_cast<size_t>(room));
      int32_t written = transports.write(conn, conn->out_buffer, conn->buffer_size);
      // The bytes just copied in are not counted: the buffer keeps what
      // was waiting before this call.
      if (written < conn->buffer_size) return written;
      conn->out_count = 0;
      position += room;
      remaining -= room;
    } else {
      std::memcpy(conn->out_buffer + conn->out_count, position, static_cast<size_t>(remaining));
      conn->out_count += remaining;
      remaining = 0;
    }
  }
  return length;
}

int32_t tcp_flush(tcp_conn *conn) {
  if (!conn) return -1;
  if (conn->out_count == 0) return 0;
  int32_t written = transports.write(conn, conn->out_buffer, conn->out_count);
  conn->out_count = 0;
  return written;
}
