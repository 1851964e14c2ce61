// One PopPass client, from the greeting to the close, on its own thread.
#pragma once

// Thread routine; the argument is the accepted socket (a SOCKET value
// carried in the pointer). The session owns the socket from here on and
// closes it on every path.
void poppass_session(void *socket_value);
