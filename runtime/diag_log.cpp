/*
 * Formats a message, asks the host for the log's path and appends one line there. The lock is
 * taken before formatting and held until return, so the early exit for an unopened file releases
 * it too.
 */
#include "runtime/diag_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/host_interface.h"
#include "textfile/file_wrappers.h"
#include "textfile/text_routines.h"

namespace {
constexpr size_t message_size = 1080;
constexpr size_t log_path_size = 128;

// Constant-initialised, so it exists before the first call of any thread.
std::mutex writer_lock;

FILE *open_log(int32_t log_id) {
  auto get_log_path = host_entry_fn<host_get_log_path_fn>(host_entry_get_log_path);
  if (!get_log_path) return nullptr;
  // get_log_path receives no size, so the host may write at most log_path_size bytes; the zero
  // fill and the forced last zero keep the path terminated.
  char path[log_path_size] = {};
  get_log_path(path, log_id);
  path[log_path_size - 1] = '\0';
  return stream_open(path, "a+t");
}
}  // namespace

int32_t diag_log(int32_t log_id, int32_t thread_value, char kind, const char *format, ...) {
  // Tested before the lock, so a disabled log never waits for other writers.
  if (log_id == 0) return 0;
  std::lock_guard<std::mutex> guard(writer_lock);

  char message[message_size];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  FILE *file = open_log(log_id);
  if (!file) return 0;
  std::fseek(file, 0, SEEK_END);
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The format below adds the single line end.
  trim_crlf(message);
  const uint32_t thread = thread_value == -1 ? GetCurrentThreadId() : static_cast<uint32_t>(thread_value);
  std::fprintf(file, "%c %02d%02d%02d %02d%02d%02d %x %s\n", kind, now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond, thread, message);
  stream_close(file);
  return 1;
}
