#!/usr/bin/env bash
# The Debian package, built from this tree and installed into a fresh
# Debian 12 root made with debootstrap (a pristine copy is cached under the
# build directory; each run unpacks a new root from it). Inside the root it
# checks what was installed and with which owners and modes, the unit
# (systemd-analyze verify and security), the manual page (man -l) and the
# logrotate file; it runs the unit's exact command line as the user halvern
# with only CAP_NET_BIND_SERVICE (setpriv), in a private network
# namespace, and changes a password over PopPass; then purges the package,
# keeping the data unless told to remove it. In a second fresh root it
# installs the package over the configuration of an older one (moved to
# the conffile), then boots the root with systemd-nspawn and has its own
# systemd run boot_checks.sh: the unit, reload and stop, a Dovecot
# passwd-file and PAM, each with its example drop-in.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
here="$source/tests/package"
. "$here/poppass_client.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: needs root (debootstrap, chroot); skipped"
  exit 77
fi
"$source/scripts/deps.sh" >/dev/null

# The pristine root, made once per build directory. Everything the package
# needs is in it, so installing needs no network.
cache="$build/debootstrap"
# procps is the kill(1) of the unit's ExecReload, as on any installed system.
# libncurses6 is the terminal front end's (halvern-host edit, ctl panel --watch).
includes=adduser,libssl3,libargon2-1,libpam0g,libpq5,libncurses6,systemd,procps,man-db,logrotate
pristine="$cache/bookworm-minbase.tar"
mkdir -p "$cache"
(
  flock 9
  if [ ! -s "$pristine" ] || [ "$(cat "$cache/includes" 2>/dev/null)" != "$includes" ]; then
    rm -rf "$cache/root" "$pristine"
    debootstrap --variant=minbase --include="$includes" bookworm "$cache/root" http://deb.debian.org/debian \
      >"$cache/debootstrap.log" 2>&1 || { tail -20 "$cache/debootstrap.log"; exit 1; }
    tar -C "$cache/root" --numeric-owner -cf "$pristine.new" .
    mv "$pristine.new" "$pristine"
    echo "$includes" >"$cache/includes"
    rm -rf "$cache/root"
  fi
) 9>"$cache/.lock"

run=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$run"' EXIT
DIST_DIR="$run/dist" BUILD_DIR="$run/build" "$source/scripts/package.sh" >"$run/package.log" 2>&1 ||
  fail "package build: $(tail -20 "$run/package.log")"
debs=("$run"/dist/*.deb)
[ ${#debs[@]} = 1 ] || fail "expected one .deb, got: ${debs[*]}"
mkdir "$run/root" "$run/boot"
tar -C "$run/root" --numeric-owner -xf "$pristine"
tar -C "$run/boot" --numeric-owner -xf "$pristine"
cp "${debs[0]}" "$run/root/tmp/halvern.deb"
cp "${debs[0]}" "$run/boot/tmp/halvern.deb"

# The rest in private mount, network and process namespaces: the root's
# /proc is its own, and port 106 is this test's.
unshare --mount --net --pid --fork --mount-proc="$run/root/proc" \
  bash "$here/package_test_inside.sh" "$run/root" "$here" "$run"
rm -rf "$run/root"
bash "$here/package_test_boot.sh" "$run/boot" "$here" "$run"
echo "package test: ok"
