#!/usr/bin/env bash
# Builds the project (into $BUILD_DIR, default build/) and runs the PopPass
# benchmark in a private network namespace with only loopback: the host on
# port 106 and the minimal server beside it, bounded counts, at most five
# minutes in all. Prints a table and the goals as ratios of this run.
#   bench/run.sh [--quick]        NO_BUILD=1 uses what $BUILD_DIR holds
#   bench/run.sh --changes        only full change sessions, plain and TLS, at 32
#                                 and 1,000 clients, against the hashing ceiling
#                                 measured around each slice of each row
#   bench/run.sh --guessing       password guessing against real hosts (about
#                                 nine minutes, at most ten)
#   bench/run.sh --refusal-times  refusal times by stored scheme, large passwd-file
#   bench/run.sh --file-size      logins at 8 clients: a passwd-file of 100,000
#                                 users against one of 10
#   bench/run.sh --editor-typing  keys typed into the terminal editor on a 60 MB
#                                 file (tmux; no network)
#   bench/run.sh --ldap           logins and changes on the ldap: back end (a slapd
#                                 of its own) beside the file back end's
#   bench/run.sh --tls-handshakes full and resumed TLS handshakes, the host
#                                 beside stunnel4 (when installed)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
if [ "${NO_BUILD:-0}" != 1 ]; then
  BUILD_DIR=$build "$top/scripts/build.sh"
fi
case " $* " in *" --editor-typing "*) exec timeout --kill-after=10 300 "$build/bench/halvern-editor-bench" --host "$build/bin/halvern-host" "$@" ;; esac
for program in "$build/bin/halvern-host" "$build/bench/halvern-bench" "$build/bench/halvern-minimal-server"; do
  [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
echo "machine: $(nproc) processors, $(uname -r)"
limit=300
case " $* " in *" --guessing "*) limit=600 ;; esac
exec timeout --kill-after=10 $limit "$top/tests/support/in_netns.sh" \
  "$build/bench/halvern-bench" --host "$build/bin/halvern-host" \
  --minimal "$build/bench/halvern-minimal-server" "$@"
