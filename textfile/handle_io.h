// Line input from and formatted output to low-level file handles
// (crt_open / handle_open).
#pragma once

// Reads one line (up to and including its LF) from handle into buffer,
// storing at most size - 3 characters and a terminator; the rest of an
// over-long line is consumed, so the next read starts after its LF.
// Answers the number of characters stored, 0 at end of input, -1 when a
// read fails (the buffer then holds no line). size must be at least 3.
int read_handle_line(char *buffer, int size, int handle);
// Formats into an 8208-byte buffer (a longer text is cut to 8207
// characters) and writes the text to handle; answers the text's length.
// The write's own result is not examined.
int handle_printf(int handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
