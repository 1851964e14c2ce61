// The module's implicit-TLS port as the host sets it up: the port number,
// and the server key the module's secure transport presents. The key comes
// from a PEM certificate chain and key (as ACME clients write them), which
// the host turns into a keyset under the keyset password in anonymous
// memory, so that the private key never lands anywhere in clear; without
// them, from a keyset in the base directory that the module makes on first
// start. SIGHUP loads the key again; a key that cannot be loaded leaves the
// one in force. Each new certificate's fingerprints are printed.
#pragma once

#include <string>

#include "win32.h"

// The keyset the module makes in the base directory when no PEM files are
// given.
constexpr char tls_keyset_file_name[] = "tls-server.keyset";

struct host_tls_settings {
  unsigned port = 0;  // 0: the TLS port is off
  std::string cert_file;
  std::string key_file;
  bool tickets = true;  // session tickets: returning clients resume
};

// Parses a port number (1 to 65535); 0 for anything else.
unsigned host_tls_port_parse(const char *text);

// Hands the module the port and its first key, before the service starts.
// password is the keyset password in force. False, with the reason on standard error, when the key
// cannot be had: the host then stops.
bool host_tls_start(HMODULE module, const host_tls_settings &settings, const std::string &password);

// Prints the SHA-1 and SHA-256 fingerprints of the certificate in force,
// so that clients can pin it. Nothing while the TLS port is off.
void host_tls_print_fingerprints(void);

// Loads the key again from where host_tls_start found it; says what
// happened in the host's log. Does nothing while the TLS port is off.
void host_tls_reload(void);
