#!/usr/bin/env bash
# Sets everything up, builds and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
BUILD_DIR=$build "$top/scripts/build.sh"
if [ "${HALVERN_SANITIZE:-0}" = thread ]; then
  # Every test and every host a test starts inherits these. A report ends
  # the process that made it, so the test that caused it fails.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$top/tests/support/tsan_suppressions.txt halt_on_error=1 second_deadlock_stack=1}"
fi
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
