/*
 * Converts seconds to local time and formats them under one lock, because the shared result must
 * stay unchanged until strftime has read it.
 */
#include "secure/calendar_time_text.h"

#include <ctime>
#include <mutex>

namespace {
// std::localtime hands out one shared result.
std::mutex localtime_lock;
}  // namespace

char *calendar_time_text(int32_t time, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = '\0';
  std::time_t seconds = time;
  std::lock_guard<std::mutex> guard(localtime_lock);
  const std::tm *local = std::localtime(&seconds);
  // A full text needs 25 bytes; when it does not fit, strftime returns 0 and the buffer is
  // emptied.
  if (local && std::strftime(buffer, size, "%a %b %d %H:%M:%S %Y", local) == 0) buffer[0] = '\0';
  return buffer;
}
