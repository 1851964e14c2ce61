// The diagnostic log writer: appends one time-stamped line to the log file
// that the host names for a log identifier (get_log_path). Lines look like
// "K 20040105 090507 1a2b message" (kind, local date, local time, thread
// value in lower-case hexadecimal, message) and end in CR LF on disk. One
// process-wide lock serialises everything from formatting to closing the
// file, so lines of different threads never interleave. The file is opened
// and closed for every line.
#pragma once

#include <cstdint>

// log_id 0 logs nothing. thread_value -1 stands for the calling thread's
// ID. The formatted message is cut to 1079 characters and loses its
// trailing CR and LF characters. 1 when the line was written; 0 when
// log_id is 0, there is no host to name the file, or the file cannot be
// opened.
int32_t diag_log(int32_t log_id, int32_t thread_value, char kind, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
