// A calendar time as the C run-time's ctime text in local time, without its
// line end ("Wed Jan 02 02:03:55 1980").
#pragma once

#include <cstddef>
#include <cstdint>

// Fills buffer (size bytes, cut to fit; empty when the time cannot be
// converted) and returns it. Safe from any thread.
char *calendar_time_text(int32_t time, char *buffer, size_t size);
