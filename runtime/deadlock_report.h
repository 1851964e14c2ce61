// The report a monitored section appends to its report file when a waiting
// thread gives up. Internal to the runtime.
#pragma once

#include <cstdint>

#include "runtime/monitored_section.h"

// Appends one report block to the section's report file (created when
// missing); writes nothing when the section has no file name or the file
// cannot be opened. now is the tick count at which the wait timed out.
void deadlock_report_write(const monitored_section *section, int32_t waiting_ref, uint32_t now);
