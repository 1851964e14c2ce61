#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing need (and any
# named as arguments) are present: the one list of the test suite's tools.
# Building the .deb alone needs only scripts/build-deps.sh.
# As root it installs what is missing; otherwise it names the packages and
# stops.
set -euo pipefail

# clang and its sanitizer and fuzzer runtimes build the fuzz targets
# (scripts/fuzz.sh). The package test: debootstrap makes the Debian 12
# root the package is installed into, systemd-nspawn boots it (the
# package's own build tools are scripts/build-deps.sh's). stress-ng loads
# the machine in the tests that must hold on a busy one; fail2ban-regex
# checks the shipped filter against the host's log lines. slapd and
# ldap-utils run the directory the ldap: back end's tests start.
packages=(g++ cmake make pkg-config libgtest-dev libssl-dev libcrypt-dev libargon2-dev libpam0g-dev libpq-dev postgresql-15 libldap-dev slapd ldap-utils libsystemd-dev openssl dovecot-core iproute2 util-linux
          clang libclang-rt-14-dev debootstrap systemd-container socat man-db php-cli
          stress-ng fail2ban acl
          libncurses-dev tmux  # the terminal front end and its tests
          "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing; install them as root:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
