// The module-wide settings record: the module's name as the host gave it
// to _hvmi_init, then the two option bytes of the network library. All
// zero at load. The module writes only the name; nothing in the module
// sets the options (tests do, before they use the library).
#pragma once

#include <cstdint>

struct settings_record {
  char module_name[128];         // at most 127 characters
  uint8_t network_options[2];
};

extern settings_record settings;

// A network option: which of the two bytes, and its bit.
struct network_option {
  int byte;
  uint8_t bit;
};

// winsock_setup fails, so the sockets library is never loaded.
constexpr network_option option_no_sockets{0, 0x01};
// The sockets library is loaded by its plain name through the system's own
// library search instead of being located first.
constexpr network_option option_plain_name{0, 0x80};
// The blocking transports fill the transport table (at the first
// acquisition only); sockets stay blocking.
constexpr network_option option_blocking{1, 0x04};

// True when the option's bit is set in the settings record.
inline bool network_option_set(network_option option) {
  return (settings.network_options[option.byte] & option.bit) != 0;
}
