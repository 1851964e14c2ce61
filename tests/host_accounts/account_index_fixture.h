// Putting an account file's index into a known state: the index trusts a
// stat only for a file whose times lie well before its read began.
#pragma once

#include <string>

namespace halvern_test {

// Waits until the file at path, as written, would be trusted by an index
// read from now on (its times older than the settle window).
void settle_account_file(const std::string &path);

// Sets the file's modification time an hour ahead, so that an index never
// trusts it and every look-up not handed over reads it whole. True when set.
bool unsettle_account_file(const std::string &path);

}  // namespace halvern_test
