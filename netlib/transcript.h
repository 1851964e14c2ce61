// Connection transcripts: a per-connection text file that the library
// appends one time-stamped line to for every line received, every text sent
// and every failure. A line is "hh:mm:ss.mmm: " (local time; the
// milliseconds are the tick count modulo 1000), the message with each CR
// written as "<cr>" and each LF as "<lf>", and the end of line (CR LF on
// disk). The file is opened and closed around each line.
//
// Library-wide settings, one instance per process, set before connections
// are made: the transcript directory (empty: no names are generated), the
// extension, the switch (default of transcript_on for new records) and the
// counter that numbers generated names TCPxxxx.ext (advanced atomically).
#pragma once

#include <cstdint>

struct tcp_conn;

// Sets the directory (its first 125 characters, with "\" appended when it
// does not end in "\" or "/"; empty stops name generation), the extension
// (at most 11 characters kept) and the switch. A null text or a switch of
// -1 leaves that setting as it is. Existing records keep their transcript_on.
void transcript_configure(const char *directory, const char *extension, int32_t switch_value);

// Copies the directory into buffer (at least 128 bytes), without its
// trailing separator when the copy is longer than three characters (a root
// such as C:\ stays whole). Returns the switch.
int32_t transcript_settings(char *buffer);

// The transcript switch (the default of transcript_on for new records).
int32_t transcript_switch_value(void);

// Sets the record's transcript file (at most 127 characters kept; null:
// keep) and its transcript_on (-1: keep). A name set here is used unchanged.
void tcp_set_transcript(tcp_conn *conn, const char *name, int32_t on_value);

// Appends one line (printf rules; messages longer than 1099 characters are
// cut) to the record's transcript, generating the file name from directory,
// counter and extension on the record's first line. The number of message
// characters written (CR and LF count one each); 0 when nothing was written:
// transcript off, no name and no directory, a generated name that would not
// fit 127 characters, or a file that cannot be opened.
int32_t tcp_transcript(tcp_conn *conn, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Test hook, not used by the module: restores the settings and the counter
// to their state at load.
void transcript_debug_reset(void);
