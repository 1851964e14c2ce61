// The host's own settings, read from section [HOST] of HALVERN.INI in the
// base directory (the module reads its section [HALVERNW] of the same
// file), in the same format: "KEY: value" lines, '#' starts a comment.
//   SYSLOG_EVENTS: yes    also send each event to syslog (facility mail)
//   TLS_PORT: 1106        also serve PopPass inside TLS on that port
//   TLS_CERT: FILE        the TLS port's PEM certificate chain
//   TLS_KEY: FILE         its PEM private key
// A missing file, section or key leaves the default.
#pragma once

#include <string>

struct host_settings {
  bool syslog_events = false;
  unsigned tls_port = 0;  // 0: no TLS port
  std::string tls_cert;
  std::string tls_key;
};

// The settings of the HALVERN.INI in base_dir (defaults where it is
// silent). An unknown key or value is named in a warning and ignored.
host_settings host_settings_read(const std::string &base_dir);
