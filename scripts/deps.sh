#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing need (and any
# named as arguments) are present.
# As root it installs what is missing; otherwise it names the packages and
# stops.
set -euo pipefail

# clang and its sanitizer and fuzzer runtimes build the fuzz targets
# (scripts/fuzz.sh). The package and its test: debhelper builds it,
# lintian checks it, debootstrap makes the Debian 12 root it is installed
# into.
packages=(g++ cmake make pkg-config libgtest-dev libssl-dev libcrypt-dev libargon2-dev libpam0g-dev libpq-dev postgresql-15 libsystemd-dev openssl iproute2 util-linux stress-ng
          clang libclang-rt-14-dev debhelper dpkg-dev fakeroot lintian debootstrap socat man-db php-cli
          libncurses-dev tmux  # the terminal front end and its tests
          fail2ban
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
