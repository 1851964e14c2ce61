// Reports rationed per client address: an address reported within the
// last minute is not reported again. A table holds the addresses reported
// lately; when it fills it gives up its oldest entry, so an address can at
// worst be reported again a little early, and memory stays bounded
// whatever clients do.
#pragma once

#include <cstdint>

#include "win32.h"

constexpr DWORD address_report_interval_ms = 60 * 1000;
constexpr int address_report_slots = 64;

struct address_report_entry {
  uint32_t address;
  DWORD reported_at;
  bool used;
};

// Zero-initialised as a static; no lock of its own: a table shared between
// threads is guarded by its owner.
struct address_report_table {
  address_report_entry entries[address_report_slots];
};

// True when address (network byte order) is due a report at now; notes
// the report.
bool address_report_due(address_report_table &table, uint32_t address, DWORD now);
