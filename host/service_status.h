// What a service manager shows of the running host: one line of text
// (systemd's STATUS=, through sd_notify) that follows the service's state,
// most pressing first:
//   Disabled by the operator (ctl enable to resume)
//   Not listening on port 106: bind failed, error 10048 (address is already in use)
//   Accounts unreachable since 14:02:37
//   Serving PopPass on port 106 and TLS port 706
// The state is put together from what the main loop reads of the module's
// status word, the module's own reports that a port does not listen, and
// the accounts' outage report; the text is sent again only when it
// changes. Every routine is safe from any thread and never waits for
// more than a short lock and one datagram to the service manager (nothing
// at all without NOTIFY_SOCKET).
#pragma once

#include <cstdint>
#include <string>

// The ports the listener serves (tls_port 0: none). Called once, before
// the module starts.
void service_status_set_ports(unsigned port, unsigned tls_port);

// The module's status word as the main loop reads it: whether the operator
// has the service enabled, and whether the listener holds the plain port.
// A port seen listening again forgets why it did not.
void service_status_note_word(uint32_t word);

// One event of the module's; the listener's reports that it does not
// listen on a port ("Not listening on port N: REASON; ...") give the
// reason that is shown until the port listens again.
void service_status_note_event(const char *text);

// The accounts began (down) or stopped (!down) failing to answer.
void service_status_note_accounts(bool down);

// Sends READY=1 with the text in force: the host serves from now on.
void service_status_ready();

// Says "Failed: why": the start failed and the host ends. Nothing else is
// sent after it.
void service_status_failed(const std::string &why);

// Why the plain port (tls false) or the TLS port does not listen, as the
// module reported it; "" when it has reported nothing since the port last
// listened.
std::string service_status_failure(bool tls);

// The text in force.
std::string service_status_text();
