#!/usr/bin/env bash
# Builds the project (into $BUILD_DIR, default build/) and runs the
# directory search benchmark: directories of 1,000, 16,000 and 100,000
# files made under $TMPDIR (default /tmp) and removed again, at most five
# minutes in all.
#   bench/directories.sh [--quick] [--dir PARENT]   NO_BUILD=1 uses what $BUILD_DIR holds
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
if [ "${NO_BUILD:-0}" != 1 ]; then
  BUILD_DIR=$build "$top/scripts/build.sh"
fi
program="$build/bench/halvern-directory-bench"
[ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
echo "machine: $(nproc) processors, $(uname -r)"
exec timeout --kill-after=10 300 "$program" "$@"
