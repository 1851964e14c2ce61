// The codes and helpers of the service's reports to the host's event log.
#pragma once

#include <cstdint>
#include <cstdio>

// Both codes of every event the service reports.
constexpr uint16_t service_event_code_1 = 6000;
constexpr uint16_t service_event_code_2 = 10;

constexpr int dotted_text_size = 16;

// The dotted text of an IPv4 address in network byte order.
inline char *dotted_address_text(uint32_t address, char text[dotted_text_size]) {
  const auto *b = reinterpret_cast<const unsigned char *>(&address);
  std::snprintf(text, dotted_text_size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}
