// Sending plain and formatted text, mirrored into the transcript.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "netlib/tcp_conn.h"

namespace {

constexpr size_t format_capacity = 8208;

int32_t send_text(tcp_conn *conn, const char *text, bool flush_after) {
  if (!conn || !text) return -1;
  // Written before the send, so the transcript shows a text whose send fails.
  tcp_transcript(conn, "<< %.1000s", text);
  int32_t result = transports.send(conn, text, static_cast<int32_t>(std::strlen(text)));
  if (flush_after) tcp_flush(conn);
  if (result > 0) conn->bytes_out += result;
  return result;
}

// Formats into the text buffer, cutting what does not fit.
void format_text(char (&text)[format_capacity], const char *format, va_list args) {
  std::vsnprintf(text, sizeof text, format, args);
}

}  // namespace

int32_t tcp_send(tcp_conn *conn, const char *text) { return send_text(conn, text, false); }

int32_t tcp_send_ex(int32_t more_to_come, tcp_conn *conn, const char *text) {
  return send_text(conn, text, more_to_come == 0);
}

int32_t tcp_printf(tcp_conn *conn, const char *format, ...) {
  char text[format_capacity];
  va_list args;
  va_start(args, format);
  format_text(text, format, args);
  va_end(args);
  return tcp_send(conn, text);
}

int32_t tcp_printf_ex(int32_t more_to_come, tcp_conn *conn, const char *format, ...) {
  char text[format_capacity];
  va_list args;
  va_start(args, format);
  format_text(text, format, args);
  va_end(args);
  int32_t result = tcp_send(conn, text);
  if (more_to_come == 0 && conn) tcp_flush(conn);
  return result;
}
