#!/usr/bin/env bash
# The part of package_test.sh that runs in its private namespaces.
#   package_test_inside.sh ROOT TEST_DIR WORK_DIR
set -euo pipefail
root=$1 here=$2 work=$3
. "$here/poppass_client.sh"
ip link set lo up
export LC_ALL=C.UTF-8
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
as_halvern() { in_root setpriv --reuid=halvern --regid=halvern --init-groups "$@"; }
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done' EXIT

in_root env DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/halvern.deb >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -i: $(cat "$work/dpkg.log")"

# What was installed, and how.
in_root dpkg -L halvern | sort >"$work/files"
diff -u "$here/package-files.txt" "$work/files" || fail "the package's file list differs"
IFS=: read -r _ _ uid gid _ home shell <<<"$(in_root getent passwd halvern)"
[ "$uid" -lt 1000 ] && [ "$home" = /var/lib/halvern ] && [ "$shell" = /usr/sbin/nologin ] ||
  fail "halvern is not a system user: $uid $home $shell"
in_root getent group halvern >/dev/null || fail "no group halvern"
[ "$(in_root stat -c '%a %U %G %F' /var/lib/halvern)" = "700 halvern halvern directory" ] ||
  fail "base directory: $(in_root stat -c '%a %U %G %F' /var/lib/halvern)"
# The configuration: root's conffile, which the service reads through its
# group; nothing of it in the base directory.
[ "$(in_root stat -c '%a %U %G' /etc/halvern /etc/halvern/HALVERN.INI)" = "750 root halvern
640 root halvern" ] || fail "configuration modes: $(in_root stat -c '%n %a %U %G' /etc/halvern /etc/halvern/HALVERN.INI)"
[ ! -e "$root/var/lib/halvern/HALVERN.INI" ] || fail "a HALVERN.INI in the base directory"
in_root dpkg-query -W -f='${Conffiles}\n' halvern | grep -q '^ /etc/halvern/HALVERN.INI [0-9a-f]\{32\}$' ||
  fail "HALVERN.INI is not a conffile: $(in_root dpkg-query -W -f='${Conffiles}' halvern)"
unit=/lib/systemd/system/halvern-host.service
[ "$(readlink "$root/etc/systemd/system/multi-user.target.wants/halvern-host.service")" = "$unit" ] ||
  fail "the unit is not enabled"

# The unit, the manual page and the rotation, checked by their own tools.
verify=$(in_root systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify says: $verify"
security=$(in_root systemd-analyze security --offline=true "$unit" 2>&1 | tail -1)
score=$(sed -n 's/.*Overall exposure level for halvern-host.service: \([0-9.]*\).*/\1/p' <<<"$security")
[ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "security exposure: $security"
echo "unit security exposure: $score"
# With the PAM drop-in, which gives the unit what pam_unix needs.
dropins=/etc/systemd/system/halvern-host.service.d
mkdir -p "$root$dropins"
cp "$root/usr/share/doc/halvern/examples/pam.conf" "$root$dropins/"
security=$(in_root systemd-analyze security --offline=true halvern-host.service 2>&1 | tail -1)
score=$(sed -n 's/.*Overall exposure level for halvern-host.service: \([0-9.]*\).*/\1/p' <<<"$security")
[ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }' || fail "security exposure with pam.conf: $security"
echo "unit security exposure with the PAM drop-in: $score"
rm -r "$root$dropins"
manual=$(in_root env MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z /usr/share/man/man8/halvern-host.8.gz 2>&1 >/dev/null)
[ -z "$manual" ] || fail "man -l warns: $manual"
in_root man -l /usr/share/man/man8/halvern-host.8.gz 2>/dev/null | grep -q "SYSTEMD UNIT" || fail "man -l renders nothing"
in_root logrotate -d /etc/logrotate.d/halvern >"$work/logrotate.log" 2>&1 || fail "logrotate: $(cat "$work/logrotate.log")"

# The unit's exact command line, as its user, with its one capability:
# the configuration is the conffile, the base directory holds state only.
exec_start=$(sed -n 's/^ExecStart=//p' "$root$unit")
[ "$exec_start" = "/usr/sbin/halvern-host serve --base-dir /var/lib/halvern --config /etc/halvern/HALVERN.INI" ] ||
  fail "ExecStart=$exec_start"
grep -qx 'User=halvern' "$root$unit" && grep -qx 'AmbientCapabilities=CAP_NET_BIND_SERVICE' "$root$unit" ||
  fail "the unit's user or capability"
printf 'old-secret\n' | as_halvern /usr/sbin/halvern-host passwd --base-dir /var/lib/halvern alice ||
  fail "passwd as halvern"
# Stand-ins for the journal's syslog socket and the manager's notify socket.
socat -u UNIX-RECV:"$root/dev/log",mode=666 OPEN:"$work/syslog",creat,append &
pids+=($!)
socat -u UNIX-RECV:"$root/run/notify",mode=666 OPEN:"$work/notify",creat,append &
pids+=($!)
wait_for 10 test -S "$root/dev/log" -a -S "$root/run/notify" || fail "no stand-in sockets"
# shellcheck disable=SC2086  # the unit's command line, split as systemd splits it
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin NOTIFY_SOCKET=/run/notify \
  setpriv --reuid=halvern --regid=halvern --init-groups --no-new-privs \
  --bounding-set=-all,+net_bind_service --inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service \
  $exec_start >"$work/out" 2>"$work/err" &
host=$!
pids+=("$host")
wait_for 30 grep -q 'READY=1' "$work/notify" || fail "never ready: $(cat "$work/err")"
status=$(cat "$root/proc/$host/status")  # the namespace's own /proc
grep -q "^Uid:[[:space:]]*$uid[[:space:]]*$uid[[:space:]]*$uid[[:space:]]*$uid$" <<<"$status" || fail "not running as halvern"
for set in CapEff CapPrm CapAmb CapBnd; do
  grep -q "^$set:[[:space:]]*0000000000000400$" <<<"$status" || fail "$set: $(grep "^$set" <<<"$status")"
done
grep -q '^NoNewPrivs:[[:space:]]*1$' <<<"$status" || fail "NoNewPrivs"

replies=$(poppass_session 127.0.0.1 106 "USER alice" "PASS old-secret" "NEWPASS new-secret" "QUIT")
expected="300 Send current password using PASS command:
200 OK, 'alice' logged in.
200 OK, password changed.
200 Au revoir."
[ "$(tail -n +2 <<<"$replies")" = "$expected" ] || fail "PopPass session: $replies"
printf 'new-secret\n' | as_halvern /usr/sbin/halvern-host check --base-dir /var/lib/halvern alice ||
  fail "the new password does not check"
[ "$(in_root stat -c '%a %U' /var/lib/halvern/accounts)" = "600 halvern" ] || fail "accounts file mode"
# Each event also reached syslog, facility mail (2 * 8 + info 6 = 22).
wait_for 10 grep -q "<22>.*halvern-host\[[0-9]*\]: " "$work/syslog" || fail "no syslog copy: $(cat "$work/syslog")"
grep -q "alice" "$root/var/lib/halvern/events.log" || fail "no event in events.log"

kill -TERM "$host"
code=0
wait "$host" || code=$?
[ "$code" = 0 ] || fail "exit status $code after SIGTERM: $(cat "$work/err")"
grep -q 'STOPPING=1' "$work/notify" || fail "no STOPPING notice"

# Purging keeps the accounts and their user unless the administrator says
# otherwise (the question's default).
in_root env DEBIAN_FRONTEND=noninteractive dpkg --purge halvern >"$work/purge.log" 2>&1 || fail "purge: $(cat "$work/purge.log")"
in_root getent passwd halvern >/dev/null || fail "purge removed the user unasked"
[ -s "$root/var/lib/halvern/accounts" ] || fail "purge removed the accounts unasked"
in_root env DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/halvern.deb >"$work/dpkg.log" 2>&1 || fail "reinstall"
grep -q alice "$root/var/lib/halvern/accounts" || fail "reinstalling lost the accounts"
echo "halvern halvern/purge_remove_data boolean true" | in_root debconf-set-selections
in_root env DEBIAN_FRONTEND=noninteractive dpkg --purge halvern >"$work/purge.log" 2>&1 || fail "purge: $(cat "$work/purge.log")"
if in_root getent passwd halvern >/dev/null; then fail "the user is left after a confirmed purge"; fi
if in_root getent group halvern >/dev/null; then fail "the group is left after a confirmed purge"; fi
[ ! -e "$root/var/lib/halvern" ] || fail "the base directory is left after a confirmed purge"
[ ! -e "$root/etc/halvern" ] || fail "/etc/halvern is left after a purge"
if in_root dpkg-statoverride --list | grep halvern; then fail "the package's statoverrides are left after a purge"; fi

# What an older package left as the configuration in the base directory
# and the conffile takes the place of: its unchanged default, or whatever
# the service user put there instead, such as a link to the shadow file.
# Each is dropped (never copied), without a note.
for old in default link; do
  in_root adduser --system --group --home /var/lib/halvern --no-create-home --quiet halvern
  in_root install -d -m 0700 -o halvern -g halvern /var/lib/halvern
  case $old in
  default)
    mkdir -p "$root/usr/share/halvern"
    printf '[HOST]\nSYSLOG_EVENTS: yes\n' | tee "$root/usr/share/halvern/HALVERN.INI" >"$root/var/lib/halvern/HALVERN.INI"
    ;;
  link) ln -s /etc/shadow "$root/var/lib/halvern/HALVERN.INI" ;;
  esac
  in_root env DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/halvern.deb </dev/null >"$work/dpkg.log" 2>&1 ||
    fail "install over the old $old: $(cat "$work/dpkg.log")"
  rm -rf "$root/usr/share/halvern"
  cmp "$root/etc/halvern/HALVERN.INI" "$here/../../debian/HALVERN.INI" || fail "the old $old became the configuration"
  [ -z "$(find "$root/var/lib/halvern" -name 'HALVERN.INI*')" ] || fail "the old $old is left: $(ls -l "$root/var/lib/halvern")"
  [ "$(in_root stat -c '%U:%G %a' /etc/shadow)" = "root:shadow 640" ] || fail "the shadow file was touched"
  in_root env DEBIAN_FRONTEND=noninteractive dpkg --purge halvern >"$work/purge.log" 2>&1 || fail "purge: $(cat "$work/purge.log")"
done
