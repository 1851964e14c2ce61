#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into $BUILD_DIR (default: build-fuzz) and runs
# each for FUZZ_SECONDS (default 30) from its checked-in seed corpus.
# Inputs found along the way go to $BUILD_DIR/fuzz-corpus/<target>; a crash
# leaves its input in $BUILD_DIR/fuzz-artifacts and fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
"$top/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DHALVERN_FUZZ=ON -DHALVERN_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target halvern_fuzzers

# The targets write their files for every input: memory-backed storage keeps
# that from dominating the run.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz-artifacts"
status=0
for corpus in "$top"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  found="$build/fuzz-corpus/$name"
  mkdir -p "$found"
  echo "fuzzing $name for ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" "$found" "$corpus" \
      >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz_$name failed; see $build/fuzz-$name.log" >&2
    tail -n 40 "$build/fuzz-$name.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/fuzz-$name.log" || true
done
exit $status
