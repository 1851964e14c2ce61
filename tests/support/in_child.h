// Running part of a test in a child process: as another user, in a mount
// namespace of its own, with a time limit that turns a hang into a failure.
#pragma once

#include <functional>

namespace halvern_test {

// How in_child runs its body.
struct child_options {
  bool as_nobody = false;       // as the user nobody (needs root)
  bool private_mounts = false;  // in a mount namespace of its own (needs root): mounts end with the child
  int seconds = 60;             // killed after this long, a failure: it hung
};
// Runs body in a child process; its failures fail the test.
void in_child(const child_options &options, const std::function<void()> &body);

}  // namespace halvern_test
