// Processor time a process has used, as /proc tells it.
#pragma once

namespace halvern_test {

// The user and system time of process pid (all its threads) in
// milliseconds, in steps of the kernel's clock tick; -1 when it cannot be
// read.
long process_cpu_ms(int pid);

}  // namespace halvern_test
