// A host interface table for the fuzz targets: a host named "mail.fuzz"
// whose base directory is the target's private directory, with one account
// "alice" (password "secret") whose changes are accepted but not kept.
// Events and texts that the module hands over are checked to be terminated
// and then dropped.
#pragma once

#include "fuzz_support.h"

// Makes the host's base directory (once per process), installs the table
// and answers the directory.
const halvern_test::TempDir &fuzz_host_install();

constexpr const char fuzz_host_name[] = "mail.fuzz";
constexpr const char fuzz_host_user[] = "alice";
constexpr const char fuzz_host_password[] = "secret";
