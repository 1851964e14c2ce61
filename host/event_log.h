// The host's event log: events.log in the base directory, one line per
// event, kept open between events and reopened on request (SIGHUP), so
// that a rotation by rename needs no restart. Each event is also echoed to
// standard error, or, when the syslog copy is on, sent to syslog instead
// (facility mail, ident "halvern-host"), where the journal and log
// watchers find it.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_log.h"

// Opens events.log in base_dir (creating it, mode 0600) and sets whether
// each event also goes to syslog. False, with a message, when the file
// cannot be opened; events are then retried on the file at each write.
bool event_log_open(const std::string &base_dir, bool syslog_copy);

// Opens events.log by its name again and writes on to the new file from
// then on; the old descriptor is kept when the new open fails (message on
// standard error). Answers whether the new file is in use.
bool event_log_reopen();

// What an event means to an operator, which sets the priority it goes to
// syslog and the journal with (one table, event_priority):
//   info     what the service did                         LOG_INFO
//   refusal  a client refused: a login, a change, a limit  LOG_NOTICE
//   fault    a change or request that failed for a fault  LOG_WARNING
//   outage   the accounts cannot be asked at all           LOG_ERR
enum class event_kind { info, refusal, fault, outage };
host_log_priority event_priority(event_kind kind);

// The kind of one of the module's events, from its fixed words: a password
// failure or a guessing limit is a refusal, an account request that could
// not be asked a fault; info for any other. A crafted name
// inside a text can at most raise an event to notice, never hide one.
event_kind event_kind_of_module_text(const char *text);

// Appends "YYYY-MM-DD hh:mm:ss CODE1 CODE2 TEXT" as one line; control
// characters in the text are written as \xNN so one event stays one line.
// Before event_log_open, writes to events.log in the host's base
// directory. Safe from any thread. The priority is the module text's
// (event_kind_of_module_text).
void event_log_write(uint16_t code1, uint16_t code2, const char *text);

// The host's own events (codes 6000 20), of a fixed form that log watchers
// such as fail2ban match: text is fixed words and parts made safe by
// event_log_quote and host_escape_controls, and is written as it is (a
// control character left in it becomes '?').
inline constexpr uint16_t event_host_code_1 = 6000;
inline constexpr uint16_t event_host_code_2 = 20;
void event_log_write_host(event_kind kind, const std::string &text);

// Client input (a name) for a host event: between single quotes, with
// control characters, the backslash and the quote written as \xNN, so that
// it can end neither its quotes nor its line.
std::string event_log_quote(const char *text);

// An IPv4 address in network byte order as a host event shows it
// ("192.0.2.7"), or "unknown" for 0.
std::string event_log_address(uint32_t address);
