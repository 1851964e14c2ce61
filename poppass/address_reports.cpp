/*
 * Rations reports by address, restarting an address's minute only when a report is granted, so
 * calls answered false never prolong the silence.
 */
#include "poppass/address_reports.h"

bool address_report_due(address_report_table &table, uint32_t address, DWORD now) {
  address_report_entry *slot = nullptr;
  for (address_report_entry &entry : table.entries) {
    if (entry.used && entry.address == address) {
      // Unsigned subtraction keeps the age right when the tick count wraps: 0x10 - 0xFFFFFFF0
      // gives 32 ms.
      if (now - entry.reported_at < address_report_interval_ms) return false;
      slot = &entry;
      break;
    }
  }
  if (!slot) {
    slot = &table.entries[0];
    for (address_report_entry &entry : table.entries) {
      if (!entry.used) {
        slot = &entry;
        break;
      }
      if (now - entry.reported_at > now - slot->reported_at) slot = &entry;
    }
  }
  *slot = {address, now, true};
  return true;
}
