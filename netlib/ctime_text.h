// The current local date and time as the C run-time's ctime text
// ("Wed Jun 30 21:49:08 1993"), its line end removed, for the transcript's
// closing and connect lines.
#pragma once

#include <cstddef>

// Fills buffer (size bytes, cut to fit) and returns it.
char *ctime_now_text(char *buffer, size_t size);
