// Network namespaces of a test's own, for more than one host on port 106
// at once: each namespace has its own loopback.
#pragma once

#include <functional>

namespace halvern_test {

// A new network namespace with loopback up, kept by the descriptor
// answered (-1 when it could not be made; needs root).
int new_network_namespace();

// Runs body on a thread inside the namespace ns; processes it starts are
// inside too.
void in_namespace(int ns, const std::function<void()> &body);

}  // namespace halvern_test
