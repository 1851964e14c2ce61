// The host's event log: events.log in the base directory, echoed to
// standard error.
#pragma once

#include <cstdint>

// Appends "YYYY-MM-DD hh:mm:ss CODE1 CODE2 TEXT" as one line; control
// characters in the text are written as \xNN so one event stays one line.
// Safe from any thread.
void event_log_write(uint16_t code1, uint16_t code2, const char *text);
