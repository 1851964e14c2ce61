// Formatted text to the host: its text output and its event log.
#pragma once

#include <cstdint>

#include "win32.h"

// Formats into an 8208-byte buffer (cut to 8207 characters) and passes
// value and text to the host's host_put_text; answers the text's length.
// Without a host table nothing is passed on.
int host_printf(intptr_t value, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 1024-byte buffer (cut to 1023 characters) and passes both
// codes and the text to the host's log_event.
void log_eventf(uint16_t code1, uint16_t code2, const char *format, ...) __attribute__((format(printf, 3, 4)));
// As log_eventf, with the format loaded from the module's string table
// (string resource_id, at most 254 characters; an empty format when the
// string is missing).
void log_event_res(uint16_t code1, uint16_t code2, UINT resource_id, ...);
