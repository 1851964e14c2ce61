// Connection transcripts: settings, name generation and the line writer.
#include "netlib/transcript.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "netlib/tcp_conn.h"
#include "textfile/file_wrappers.h"
#include "textfile/text_routines.h"

namespace {

constexpr size_t directory_keep = 125;
constexpr size_t extension_keep = 11;
constexpr size_t name_capacity = sizeof(tcp_conn{}.transcript_name);  // 128
constexpr size_t message_capacity = 1100;

// Set before connections are made; the lock only keeps a late change from
// tearing a text that a connection is reading.
std::mutex settings_lock;
char transcript_directory[128] = "";  // empty, or ends in '\' or '/'
char transcript_extension[extension_keep + 1] = "";
int32_t transcript_switch = 0;
std::atomic<uint32_t> transcript_counter{0};

bool ends_in_separator(const char *text) {
  size_t n = std::strlen(text);
  return n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/');
}

// Gives the record its generated name and takes its number: one atomic
// step, so no two connections share a number. A name that would not fit
// the record takes no number. False when no name can be generated.
bool generate_name(tcp_conn *conn) {
  char directory[sizeof transcript_directory];
  char extension[sizeof transcript_extension];
  {
    std::lock_guard<std::mutex> guard(settings_lock);
    std::strcpy(directory, transcript_directory);
    std::strcpy(extension, transcript_extension);
  }
  if (directory[0] == '\0') return false;
  uint32_t number = transcript_counter.load();
  char name[256];
  // At least four upper-case hex digits, zero-padded: TCP0000, TCP001F.
  do {
    int n = std::snprintf(name, sizeof name, "%sTCP%.4X.%s", directory, number, extension);
    if (n < 0 || static_cast<size_t>(n) >= name_capacity) return false;
  } while (!transcript_counter.compare_exchange_weak(number, number + 1));
  std::strcpy(conn->transcript_name, name);
  return true;
}

void write_time_stamp(FILE *file) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  long milliseconds = static_cast<long>(GetTickCount() % 1000);
  std::fprintf(file, "%02d:%02d:%02d.%03ld: ", now.wHour, now.wMinute, now.wSecond, milliseconds);
}

// Writes the message with CR and LF made visible; the count of characters.
int32_t write_message(FILE *file, const char *message) {
  int32_t count = 0;
  for (const char *p = message; *p; ++p, ++count) {
    if (*p == '\r')
      std::fputs("<cr>", file);
    else if (*p == '\n')
      std::fputs("<lf>", file);
    else
      std::fputc(*p, file);
  }
  return count;
}

}  // namespace

void transcript_configure(const char *directory, const char *extension, int32_t switch_value) {
  std::lock_guard<std::mutex> guard(settings_lock);
  if (directory) {
    copy_bounded(transcript_directory, directory, directory_keep + 1);
    if (transcript_directory[0] && !ends_in_separator(transcript_directory)) std::strcat(transcript_directory, "\\");
  }
  if (extension) copy_bounded(transcript_extension, extension, sizeof transcript_extension);
  if (switch_value != -1) transcript_switch = switch_value;
}

int32_t transcript_settings(char *buffer) {
  std::lock_guard<std::mutex> guard(settings_lock);
  std::strcpy(buffer, transcript_directory);
  size_t n = std::strlen(buffer);
  if (n > 3 && ends_in_separator(buffer)) buffer[n - 1] = '\0';
  return transcript_switch;
}

int32_t transcript_switch_value(void) {
  std::lock_guard<std::mutex> guard(settings_lock);
  return transcript_switch;
}

void tcp_set_transcript(tcp_conn *conn, const char *name, int32_t on_value) {
  if (!conn) return;
  if (name) copy_bounded(conn->transcript_name, name, name_capacity);
  if (on_value != -1) conn->transcript_on = on_value;
}

int32_t tcp_transcript(tcp_conn *conn, const char *format, ...) {
  if (!conn || !conn->transcript_on) return 0;
  if (conn->transcript_name[0] == '\0' && !generate_name(conn)) return 0;

  FILE *file = stream_open(conn->transcript_name, "at");
  if (!file) return 0;
  write_time_stamp(file);
  char message[message_capacity];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  int32_t count = write_message(file, message);
  std::fputc('\n', file);  // CR LF on disk: the stream is a text stream
  stream_close(file);
  return count;
}

void transcript_debug_reset(void) {
  std::lock_guard<std::mutex> guard(settings_lock);
  transcript_directory[0] = '\0';
  transcript_extension[0] = '\0';
  transcript_switch = 0;
  transcript_counter = 0;
}
