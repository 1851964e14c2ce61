#!/usr/bin/env bash
# Run by the booted Debian 12 root of package_test.sh (as the oneshot unit
# halvern-boot-test.service, after multi-user.target): checks the packaged
# unit under the root's own systemd, writes what it saw to /results/log and
# "ok" or "fail" to /results/status, and powers the root off either way.
# /halvern-test holds this script, poppass_client.sh and settings.sh (the
# file the unit reads its settings from, CONFIG).
set -uo pipefail
exec >/results/log 2>&1
finish() {
  local status=$?
  [ "$status" = 0 ] && echo ok >/results/status || echo fail >/results/status
  systemctl --no-block start poweroff.target
}
trap finish EXIT
set -e
. /halvern-test/poppass_client.sh
. /halvern-test/settings.sh
unit=halvern-host.service
dropins=/etc/systemd/system/$unit.d
examples=/usr/share/doc/halvern/examples

# active_with_pid: the unit is active and has a main process; prints its pid.
main_pid() { systemctl show -p MainPID --value "$unit"; }
is_active() { [ "$(systemctl is-active "$unit")" = active ] && [ "$(main_pid)" -gt 0 ]; }
restart() {
  systemctl daemon-reload
  systemctl restart "$unit" || { journalctl -b -u "$unit" --no-pager | tail -20; fail "restart failed"; }
  wait_for 30 is_active || fail "not active after restart"
}
# change USER OLD NEW: one PopPass session that changes USER's password.
change() {
  local replies
  replies=$(poppass_session 127.0.0.1 106 "USER $1" "PASS $2" "NEWPASS $3" "QUIT")
  grep -qx "200 OK, password changed." <<<"$replies" || {
    journalctl -b -u "$unit" --no-pager | tail -20
    fail "change for $1: $replies"
  }
}
uid_of_pid() { awk '/^Uid:/ { print $2 }' "/proc/$1/status"; }
# exposure LABEL LIMIT: prints the running unit's systemd-analyze security
# score and fails above LIMIT.
exposure() {
  local line score
  line=$(systemd-analyze security "$unit" --no-pager | tail -1)
  score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$line")
  echo "$1 exposure: $score"
  [ -n "$score" ] && awk -v s="$score" -v l="$2" 'BEGIN { exit !(s <= l) }' || fail "$1 exposure: $line"
}

# The unit as shipped: up after boot, the file back end.
wait_for 60 is_active || fail "$unit is not active after boot: $(systemctl status "$unit" --no-pager)"
[ "$(uid_of_pid "$(main_pid)")" = "$(id -u halvern)" ] || fail "not running as halvern"
change alice old-alice new-alice
printf 'new-alice\n' | runuser -u halvern -- halvern-host check --base-dir /var/lib/halvern alice ||
  fail "alice's new password does not check"
exposure "unit" 2.0

# Reload keeps the same process serving.
pid=$(main_pid)
systemctl reload "$unit"
sleep 1
is_active && [ "$(main_pid)" = "$pid" ] || fail "reload: $(systemctl is-active "$unit"), pid $(main_pid) was $pid"
change alice new-alice third-alice

# A clean stop.
systemctl stop "$unit"
[ "$(systemctl show -p Result --value "$unit")" = success ] ||
  fail "stop: Result=$(systemctl show -p Result --value "$unit")"

# A Dovecot passwd-file (halvern:dovecot 0640 in a setgid directory) with
# the example drop-in.
# Without the drop-in the unit may not write there: a host that checks
# its back end at start refuses to start and says why, one that does not
# refuses the change; the file stays as it was either way.
echo "ACCOUNTS: passwd-file:/etc/dovecot/halvern/users" >>"$CONFIG"
before=$(cat /etc/dovecot/halvern/users)
systemctl daemon-reload
if systemctl restart "$unit" && wait_for 30 is_active; then
  replies=$(poppass_session 127.0.0.1 106 "USER bob" "PASS old-bob" "NEWPASS new-bob-pw" "QUIT")
  grep -qx "554 Error changing password." <<<"$replies" || fail "a change outside ReadWritePaths: $replies"
else
  journalctl -b -u "$unit" --no-pager | grep -q '/etc/dovecot/halvern' ||
    fail "the unit did not start, and did not say why: $(journalctl -b -u "$unit" --no-pager | tail -5)"
  systemctl reset-failed "$unit"
fi
[ "$(cat /etc/dovecot/halvern/users)" = "$before" ] || fail "the refused change touched the file"
mkdir -p "$dropins"
cp "$examples/dovecot.conf" "$dropins/"
restart
change bob old-bob new-bob-pw
[ "$(stat -c '%U:%G %a' /etc/dovecot/halvern/users)" = "halvern:dovecot 640" ] ||
  fail "passwd-file now $(stat -c '%U:%G %a' /etc/dovecot/halvern/users)"
line=$(grep '^bob:' /etc/dovecot/halvern/users)
[[ $line == bob:\$y\$*:5000:5000::/var/mail/bob::userdb_quota_rule=\*:storage=1G ]] ||
  fail "bob's line: $line"
grep -qx 'carol-is-not-here:{PLAIN}x:5001:5001::/var/mail/x::' /etc/dovecot/halvern/users ||
  fail "the other line was not kept"
rm "$dropins/dovecot.conf"
sed -i '/^ACCOUNTS: passwd-file:/d' "$CONFIG"

# The system's accounts through PAM, with the example drop-in: the host
# serves as halvern, its PAM monitor keeps root.
cp "$examples/pam.conf" "$dropins/"
restart
[ "$(uid_of_pid "$(main_pid)")" = "$(id -u halvern)" ] || fail "the PAM unit's host is not halvern"
change carol old-carol new-carol
printf 'new-carol\n' | halvern-host check --base-dir /var/lib/halvern --accounts pam:halvern carol ||
  fail "carol's new password does not check"
[ "$(stat -c '%U:%G %a' /etc/shadow)" = "root:shadow 640" ] || fail "shadow now $(stat -c '%U:%G %a' /etc/shadow)"
exposure "unit with the PAM drop-in" 3.0
systemctl stop "$unit"
[ "$(systemctl show -p Result --value "$unit")" = success ] || fail "PAM unit stop"
echo "boot checks: ok"
