// Dates and times as the C run-time's ctime text in local time, its line
// end removed ("Wed Jun 30 21:49:08 1993"): the current time for the
// transcript's closing and connect lines, a calendar time for the TLS
// session lines.
#pragma once

#include <cstddef>
#include <cstdint>

// The current time. Fills buffer (size bytes, cut to fit) and returns it.
char *ctime_now_text(char *buffer, size_t size);
// A calendar time (seconds since 1970 UTC). Fills buffer (cut to fit; empty
// when the time cannot be converted) and returns it. Safe from any thread.
char *calendar_time_text(int32_t time, char *buffer, size_t size);
