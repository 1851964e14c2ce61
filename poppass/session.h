// One PopPass client, from the greeting to the close, on its own thread.
#pragma once

// Thread routine; the argument is the accepted socket (a SOCKET value
// carried in the pointer). The session owns the socket from here on and
// closes it on every path.
void poppass_session(void *socket_value);

// The same on a connection of the TLS port: the TLS handshake (server role,
// bounded by the connection's time-out) comes first, and the dialogue runs
// inside TLS. A failed handshake ends the connection without a reply.
void poppass_tls_session(void *socket_value);
