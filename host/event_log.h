// The host's event log: events.log in the base directory, one line per
// event, kept open between events and reopened on request (SIGHUP), so
// that a rotation by rename needs no restart. Each event is also echoed to
// standard error, or, when the syslog copy is on, sent to syslog instead
// (facility mail, ident "halvern-host"), where the journal and log
// watchers find it.
#pragma once

#include <cstdint>
#include <string>

// Opens events.log in base_dir (creating it, mode 0600) and sets whether
// each event also goes to syslog. False, with a message, when the file
// cannot be opened; events are then retried on the file at each write.
bool event_log_open(const std::string &base_dir, bool syslog_copy);

// Opens events.log by its name again and writes on to the new file from
// then on; the old descriptor is kept when the new open fails (message on
// standard error). Answers whether the new file is in use.
bool event_log_reopen();

// Appends "YYYY-MM-DD hh:mm:ss CODE1 CODE2 TEXT" as one line; control
// characters in the text are written as \xNN so one event stays one line.
// Before event_log_open, writes to events.log in the host's base
// directory. Safe from any thread.
void event_log_write(uint16_t code1, uint16_t code2, const char *text);
