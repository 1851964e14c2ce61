#!/usr/bin/env bash
# Builds the Debian package of HalvernW from this tree into dist/ (or
# $DIST_DIR): one .deb, built by debhelper in a copy of the tree under
# $BUILD_DIR/package (so the tree itself stays clean), then checked with
# lintian, which must find no error and no warning. Prints the .deb's path.
# It installs (as root) only what the build needs: debian/control's
# Build-Depends, build-essential and the packaging tools
# (scripts/build-deps.sh), not the test suite's tools.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/build-deps.sh" >&2

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
work="$build/package"
src="$work/halvern-$version"
rm -rf "$work"
dist=${DIST_DIR:-$top/dist}
mkdir -p "$src" "$dist"
# The tree as it is, without build output.
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./halvern-base --exclude=./.integrate.log -cf - . |
  tar -C "$src" -xf -
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b -us -uc --no-sign >"$work/build.log" 2>&1) || {
  tail -40 "$work/build.log" >&2
  echo "package: the build failed (log: $work/build.log)" >&2
  exit 1
}
deb=$(ls "$work"/halvern_"$version"_*.deb)
rm -f "$dist"/halvern_*.deb
cp "$deb" "$dist/"
deb="$dist/$(basename "$deb")"
lintian --fail-on error,warning "$deb" >&2
echo "$deb"
