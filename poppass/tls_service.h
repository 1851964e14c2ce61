// The service's implicit-TLS port: every connection on it starts with a
// TLS handshake in the server role and then carries the same PopPass
// dialogue as the plain port. Off until the host names a port; the host
// also chooses the server key (a keyset) and may replace it while
// sessions run.
#pragma once

#include <cstdint>

#include "win32.h"

struct key_record;

// The TLS port, 0 while it is off. Set by the host before the service
// starts; the listener reads it each time it opens its sockets.
uint16_t tls_service_port(void);
// Host export: chooses the TLS port (0 turns it off). 1 always.
int32_t tls_port_configure(uint32_t port);

// Host export: whether TLS sessions issue session tickets and resume the
// sessions of clients that return one (on at load; off: every handshake
// is a full one). Applied at once when the cryptlib library is loaded and
// again at every tls_server_key_use. 1 always.
int32_t tls_tickets_configure(uint32_t on);

// Host export: loads the keyset at keyset_path (a Windows path) with the
// keyset password and makes it the server key of connections accepted from
// now on. Sessions that started with the previous key keep it; the
// previous key is freed when the last of its holders lets go of it. 1 when
// the keyset gave both a private key and a certificate; 0 when it did not
// (or the cryptlib library cannot be loaded), and the key in force stays.
int32_t tls_server_key_use(const char *keyset_path);
// Host export: makes a self-signed key for common_name into a new keyset
// at keyset_path (key_generate), protected by the keyset password. 1 when
// the keyset was written; 0 when it was not or the library cannot be loaded.
int32_t tls_server_key_make(const char *keyset_path, const char *common_name);
// The server key in force, held for the caller until it hands it back to
// tls_server_key_release; null before the first tls_server_key_use. A
// session holds it until its TLS session has taken the key (tls_start),
// which keeps what it needs for as long as it runs. Safe from any thread.
key_record *tls_server_key_acquire(void);
// Lets go of a key from tls_server_key_acquire (null does nothing). A key
// replaced by a later one is freed when its last holder lets go.
void tls_server_key_release(key_record *key);
// Server keys loaded and not yet freed: the one in force and those
// replaced that a holder still has.
uint32_t tls_server_key_count(void);

// Counts a failed handshake from address (network byte order) and reports
// it to the host's event log unless that address was reported within the
// last minute. Safe from any thread.
void tls_handshake_failed(uint32_t address);
// Failed handshakes since the module was loaded.
uint32_t tls_handshake_failure_count(void);
