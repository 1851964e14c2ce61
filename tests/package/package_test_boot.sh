#!/usr/bin/env bash
# The part of package_test.sh that boots a root: installs the package over
# an older one's configuration, prepares the accounts of boot_checks.sh
# (a file account, a Dovecot passwd-file, a system user for PAM), boots the
# root with systemd-nspawn in a private network (at most 300 s) and reads
# what boot_checks.sh found.
#   package_test_boot.sh ROOT TEST_DIR WORK_DIR
set -euo pipefail
root=$1 here=$2 work=$3
. "$here/poppass_client.sh"
export LC_ALL=C.UTF-8
# Before the boot, commands run in the root with a /proc of their own (the
# host finds its libraries through /proc/self/exe).
in_root() {
  unshare --mount --pid --fork --mount-proc="$root/proc" \
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
}
as_halvern() { in_root setpriv --reuid=halvern --regid=halvern --init-groups "$@"; }
dpkg_install() {
  # No question may be asked: dpkg would read it from /dev/null and fail.
  in_root env DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/halvern.deb </dev/null >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.log")"
}

# An older package kept the configuration in the base directory, with its
# default beside it; the administrator had changed it.
in_root adduser --system --group --home /var/lib/halvern --no-create-home --quiet halvern
in_root install -d -m 0700 -o halvern -g halvern /var/lib/halvern
mkdir -p "$root/usr/share/halvern"
printf '[HOST]\nSYSLOG_EVENTS: yes\n' >"$root/usr/share/halvern/HALVERN.INI"
old_config='[HALVERNW]
MAX_SESSIONS: 77
[HOST]
ACCOUNTS: pam:su
SYSLOG_EVENTS: no'
printf '%s\n' "$old_config" >"$root/var/lib/halvern/HALVERN.INI"
in_root chown halvern:halvern /var/lib/halvern/HALVERN.INI
dpkg_install
rm -r "$root/usr/share/halvern"  # what the older package's removal would do
conf=/etc/halvern/HALVERN.INI
expected_config='[HALVERNW]
MAX_SESSIONS: 77
[HOST]
# review, then uncomment: ACCOUNTS: pam:su
SYSLOG_EVENTS: no'
[ "$(cat "$root$conf")" = "$expected_config" ] || fail "moved configuration: $(cat "$root$conf")"
[ ! -e "$root/var/lib/halvern/HALVERN.INI" ] || fail "the old configuration is still in the base directory"
grep -q "$conf" "$root/var/lib/halvern/HALVERN.INI.moved" || fail "no note where the configuration went"
[ "$(in_root stat -c '%U:%G %a' /etc/halvern "$conf")" = "root:halvern 750
root:halvern 640" ] || fail "configuration owners: $(in_root stat -c '%n %U:%G %a' /etc/halvern "$conf")"
in_root dpkg-query -W -f='${Conffiles}\n' halvern | grep -q "^ $conf [0-9a-f]\{32\}$" || fail "$conf is not a conffile"
# The administrator's version stays through a reinstall, owners too.
dpkg_install
[ "$(cat "$root$conf")" = "$expected_config" ] || fail "a reinstall changed $conf"
[ "$(in_root stat -c '%U:%G %a' "$conf")" = "root:halvern 640" ] || fail "a reinstall changed $conf's owners"
# The file that the unit's command line reads (the host reads the base
# directory's HALVERN.INI when the unit does not name one).
unit=/lib/systemd/system/halvern-host.service
if grep -q -- '--config /etc/halvern/HALVERN.INI' "$root$unit"; then
  config=$conf
  printf '[HOST]\n' >"$root$conf"
else
  config=/var/lib/halvern/HALVERN.INI
  printf '[HOST]\n' >"$root$config"
  in_root chown halvern:halvern "$config"
fi

# The accounts: alice in the base directory's file; bob in a Dovecot
# passwd-file, beside another line that must stay as it is; carol, uid
# 1001, a system user for PAM.
printf 'old-alice\n' | as_halvern /usr/sbin/halvern-host passwd --base-dir /var/lib/halvern alice
in_root groupadd --system dovecot
in_root install -d -o halvern -g dovecot -m 2750 /etc/dovecot/halvern
printf '%s\n' 'bob:{PLAIN}old-bob:5000:5000::/var/mail/bob::userdb_quota_rule=*:storage=1G' \
  'carol-is-not-here:{PLAIN}x:5001:5001::/var/mail/x::' >"$root/etc/dovecot/halvern/users"
in_root chown halvern:dovecot /etc/dovecot/halvern/users
in_root chmod 0640 /etc/dovecot/halvern/users
in_root useradd --uid 1001 --create-home carol
printf 'carol:old-carol\n' | in_root chpasswd

# The checks, run by the booted system.
mkdir -p "$root/halvern-test" "$work/results"
cp "$here/boot_checks.sh" "$here/poppass_client.sh" "$root/halvern-test/"
printf 'CONFIG=%s\n' "$config" >"$root/halvern-test/settings.sh"
cat >"$root/etc/systemd/system/halvern-boot-test.service" <<UNIT
[Unit]
Description=halvern package test
After=multi-user.target halvern-host.service
[Service]
Type=oneshot
ExecStart=/usr/bin/timeout 240 /bin/bash /halvern-test/boot_checks.sh
[Install]
WantedBy=multi-user.target
UNIT
in_root systemctl enable halvern-boot-test.service >/dev/null 2>&1
code=0
timeout -k 10 300 systemd-nspawn --quiet --directory="$root" --boot --private-network --register=no --keep-unit \
  --bind="$work/results:/results" >"$work/boot.log" 2>&1 || code=$?
cat "$work/results/log" 2>/dev/null || true
[ "$(cat "$work/results/status" 2>/dev/null)" = ok ] ||
  fail "boot checks (nspawn status $code): $(tail -30 "$work/boot.log")"
