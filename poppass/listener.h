// The listener: owns the service's listening socket on TCP port 106 while
// the enabled flag is set, and starts one session thread per connection
// that the session caps admit (others get the one "too many connections"
// reply and are closed).
#pragma once

// Runs on the supervisor thread. Answers 1 when it stopped because the
// enabled flag was cleared or the module is stopping (service_stopping), 0
// when it could not listen or accept failed in a way that does not pass by
// itself; either way the socket is closed, the
// listener's use of the sockets library released and service_listening
// cleared, and a failure has been reported to the host's event log.
// Passing accept failures (descriptors or memory exhausted, a client gone)
// are reported once per burst; the listener pauses about 100 ms and goes on.
// A failed wait for connections (select) stops nothing: it is reported
// once while it lasts and waited out with a pause that grows from 50 ms to
// 2 s; the flags are looked at after every pause and every idle second.
int run_listener(void);
