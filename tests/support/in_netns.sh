#!/bin/sh
# Runs a command in a private network namespace with only loopback, up.
# Tests that listen on port 106 run through this, so they never touch the
# machine's own port and can run side by side.
set -e
inner='ip link set lo up && exec "$@"'
if [ "$(id -u)" = 0 ]; then
  exec unshare --net sh -c "$inner" sh "$@"
else
  exec unshare --user --map-root-user --net sh -c "$inner" sh "$@"
fi
