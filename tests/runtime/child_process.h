// Runs a piece of a test in a forked child process, for behaviour that is
// settled once per process (the allocator's tracking) or that ends the
// process (a deadlock). The child reports through its exit status.
#pragma once

#include <functional>

namespace runtime_test {

// Exit status of body run in a child (0-255 as the parent sees it; Linux
// keeps the low 8 bits of an exit code), or -1 when the child was killed
// by a signal or could not be started.
int run_in_child(const std::function<int()> &body);

}  // namespace runtime_test
