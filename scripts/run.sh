#!/usr/bin/env bash
# Sets everything up, builds, and runs the host with the module on a
# default base directory (./halvern-base, or $HALVERN_BASE_DIR), with one
# demo account. Stop it with Ctrl-C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
base=${HALVERN_BASE_DIR:-$top/halvern-base}
"$top/scripts/deps.sh" netcat-openbsd  # for the nc line it prints
BUILD_DIR=$build "$top/scripts/build.sh"

host="$build/bin/halvern-host"
mkdir -p "$base"
chmod 700 "$base"
[ -f "$base/HALVERN.INI" ] || printf '[HALVERNW]\n# POPALIAS_FILE: C:\\path\\to\\POPALIAS.HVN\n' > "$base/HALVERN.INI"

# A fresh password for the demo account on every start.
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
printf '%s\n' "$password" | "$host" passwd --base-dir "$base" demo

port_start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" -ne 0 ] && [ "$port_start" -gt 106 ]; then
  echo "Port 106 is privileged here: run this as root, or allow it with" >&2
  echo "  sysctl net.ipv4.ip_unprivileged_port_start=106" >&2
  exit 1
fi

cat <<INFO
Base directory: $base
Demo account:   demo / $password
Try it:
  printf 'USER demo\r\nPASS $password\r\nNEWPASS n3w-secret\r\nQUIT\r\n' | nc -q 2 127.0.0.1 106
Operator: $host ctl --base-dir "$base" status|disable|enable|panel
INFO
exec "$host" serve --base-dir "$base"
