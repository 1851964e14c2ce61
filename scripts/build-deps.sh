#!/usr/bin/env bash
# Makes sure what building the Debian package needs is present, and nothing
# more: the Build-Depends of debian/control, build-essential (which Debian
# policy leaves out of Build-Depends, so that every build machine has it)
# and the tools scripts/package.sh runs itself (dpkg-dev, debhelper,
# lintian). The test suite's tools are scripts/deps.sh's.
# As root it installs what is missing; otherwise it names it and stops.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

tools=(build-essential dpkg-dev debhelper lintian)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && (cd "$top" && dpkg-checkbuilddeps) >/dev/null 2>&1; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Packages that building the .deb needs are missing; as root, run:" >&2
  [ ${#missing[@]} -eq 0 ] || echo "  apt-get install ${missing[*]}" >&2
  echo "  apt-get build-dep $top" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
[ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The tree's own debian/control, read by apt (a path, not a source package
# name).
apt-get build-dep -y -qq --no-install-recommends "$top"
