// The listener: owns the service's listening socket on TCP port 106 while
// the enabled flag is set, and starts one session thread per connection.
#pragma once

// Runs on the supervisor thread. Answers 1 when it stopped because the
// enabled flag was cleared (the socket is closed and the listener's use of
// the sockets library released), 0 when listening failed or accept failed:
// the supervisor then ends, and the service stays down.
int run_listener(void);
