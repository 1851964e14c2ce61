#!/usr/bin/env bash
# `cmake --install` puts the FHS layout under a prefix, installs no test
# stand-in, and the installed host serves from wherever the tree is moved
# to. Runs in a private network namespace (port 106).
#   install_layout_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
. "$source/tests/package/poppass_client.sh"
tmp=$(mktemp -d)
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill -9 "$host_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$tmp/first" >/dev/null
(cd "$tmp/first" && find . -type f | sort) >"$tmp/files"
diff -u "$source/tests/package/installed-files.txt" "$tmp/files" || fail "installed files differ from the list"

# Moved elsewhere, it still finds its libraries and module.
mv "$tmp/first" "$tmp/moved"
mkdir -m 0700 "$tmp/base"
printf 'pw-one-11\n' | "$tmp/moved/sbin/halvern-host" passwd --base-dir "$tmp/base" alice
"$tmp/moved/sbin/halvern-host" serve --base-dir "$tmp/base" >"$tmp/out" 2>"$tmp/err" &
host_pid=$!
wait_for 20 grep -q 'is running' "$tmp/out" || fail "host did not start: $(cat "$tmp/err")"
wait_for 20 grep -q 'listening on port 106' "$tmp/err" || fail "host does not listen: $(cat "$tmp/err")"
replies=$(poppass_session 127.0.0.1 106 "USER alice" "PASS pw-one-11" "NEWPASS pw-two-22" "QUIT")
expected="200 OK, password changed."
grep -qx "$expected" <<<"$replies" || fail "no change: $replies"
printf 'pw-two-22\n' | "$tmp/moved/sbin/halvern-host" check --base-dir "$tmp/base" alice || fail "new password not set"
# The module and the stand-ins came from the moved tree, not the build.
grep -q "$tmp/moved/lib/halvern/HALVERNW.DLL" "/proc/$host_pid/maps" || fail "module not from the installed tree"
grep -q "$tmp/moved/lib/halvern/system32/WSOCK32.DLL" "/proc/$host_pid/maps" || fail "sockets library not from the installed tree"
if grep -q "$build" "/proc/$host_pid/maps"; then fail "the installed host uses the build tree"; fi
kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"
echo "install layout: ok"
