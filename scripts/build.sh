#!/usr/bin/env bash
# Configures and builds into $BUILD_DIR (default: build). HALVERN_SANITIZE=1
# builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# HALVERN_SANITIZE=thread with ThreadSanitizer. Warnings are
# errors here, as in CI; a plain cmake build leaves them warnings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
sanitize=OFF
case "${HALVERN_SANITIZE:-0}" in
  1) sanitize=ON ;;
  thread) sanitize=thread ;;
esac
cmake -S "$top" -B "$build" -DHALVERN_SANITIZE=$sanitize -DHALVERN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
