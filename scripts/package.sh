#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package korvane_<version>_<arch>.deb in build-deb/ from this tree: a Release
# build with Debian's build flags (hardening included) and prefix /usr, packed by cpack with the
# dependencies found by dpkg-shlibdeps.
#
#   scripts/package.sh           build the package
#   scripts/package.sh --check   build it, run lintian (errors fail), unpack it into a scratch root
#                                (dpkg -x) and run the programs from their installed paths
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
"") ;;
--check) check=true ;;
*)
    echo "usage: scripts/package.sh [--check]" >&2
    exit 2
    ;;
esac

scripts/deps.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
# A fresh build folder: the flags above are only read when a build folder is first configured.
rm -rf build-deb
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-deb/CMakeCache.txt)
deb=build-deb/korvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package.sh: $deb was not built" >&2; exit 1; }
echo "built $deb"
$check || exit 0

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

dpkg-deb --field "$deb" Package Version Architecture Depends Section
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6core6 librtmidi libc6 qt6-qpa-plugins; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# lintian: errors fail the check; warnings and notes are shown.
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/korvane" --version) || fail "korvane --version failed"
[ "$out" = "korvane $version" ] || fail "korvane --version printed '$out'"
"$root/usr/bin/korvane-decode" --notifications samples/capture.syx | cmp -s - samples/capture.rows ||
    fail "the installed korvane-decode does not decode samples/capture.syx into samples/capture.rows"
for f in usr/share/applications/org.korvane.Korvane.desktop usr/share/metainfo/org.korvane.Korvane.metainfo.xml \
    usr/share/icons/hicolor/48x48/apps/org.korvane.Korvane.png usr/share/man/man1/korvane.1.gz \
    usr/share/doc/korvane/copyright; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done

if [ "$failures" -ne 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: $deb passes lintian and runs from its installed paths"
