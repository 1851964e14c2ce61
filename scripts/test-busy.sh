#!/usr/bin/env bash
# Runs the whole suite RUNS times in a row (default 3) while stress-ng keeps
# every processor busy, and stops at the first failing run: the check that
# no test leans on a quiet machine. The load ends with the script (and in
# any case after RUNS x 20 minutes).
#   scripts/test-busy.sh [RUNS] [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
[ $# -gt 0 ] && shift
"$top/scripts/deps.sh" >/dev/null
BUILD_DIR=${BUILD_DIR:-$top/build} "$top/scripts/build.sh"
stress-ng --cpu "$(nproc)" --timeout "$((runs * 1200))s" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
for run in $(seq 1 "$runs"); do
  echo "busy run $run of $runs (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  "$top/scripts/test.sh" "$@"
done
echo "all $runs runs passed with every processor busy"
