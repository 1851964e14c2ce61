// The host's own messages: one line each on standard error, led by the
// program's name, and, when standard error is the journal's stream
// (JOURNAL_STREAM names it), by the priority prefix that the journal reads
// ("<3>" error, "<4>" warning, "<6>" information) before it:
//   <3>halvern-host: cannot load /usr/lib/halvern/HALVERNW.DLL (error 126)
// A terminal, a pipe or a file gets the line without the prefix.
// Control characters in the text are written as \xNN, so a message is
// always exactly one line. Safe from any thread; each line is one write.
#pragma once

#include <cstdarg>
#include <string>

enum host_log_priority : int {
  host_log_err = 3,
  host_log_warning = 4,
  host_log_notice = 5,
  host_log_info = 6,
};

void host_log(host_log_priority priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
void host_log_v(host_log_priority priority, const char *format, va_list args);

#define host_log_error(...) host_log(host_log_err, __VA_ARGS__)
#define host_log_warn(...) host_log(host_log_warning, __VA_ARGS__)
#define host_log_note(...) host_log(host_log_info, __VA_ARGS__)

// The text with every control character (and the backslash) written as
// \xNN: what the event log and the messages show of untrusted text.
std::string host_escape_controls(const char *text);

// Whether standard error is the journal's stream (decided once: the process
// never moves its standard error). Whatever writes a line there leads it
// with the priority prefix exactly then.
bool host_log_stderr_is_journal();
