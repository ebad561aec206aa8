#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch root (DESTDIR, prefix /usr) as a package build does, then checks
# that every expected file is there and nothing else, that the desktop entry, AppStream file,
# manual pages, icons and MIME type are valid, and that the installed programs run.
# usage: staged-install.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
cd "$root"

id=org.korvane.Korvane
expected=(
    usr/bin/korvane
    usr/bin/korvane-decode
    usr/bin/korvane-play
    usr/bin/korvane-kit
    usr/share/applications/org.korvane.KorvaneKit.desktop
    usr/share/korvane/Modules.Res
    usr/share/man/man1/korvane-kit.1.gz
    usr/share/applications/$id.desktop
    usr/share/metainfo/$id.metainfo.xml
    usr/share/mime/packages/korvane.xml
    usr/share/man/man1/korvane.1.gz
    usr/share/man/man1/korvane-decode.1.gz
    usr/share/man/man1/korvane-play.1.gz
    usr/share/doc/korvane/copyright
    usr/share/doc/korvane/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) <(find . ! -type d | sed 's|^\./||' | sort); then
    fail "the installed files differ from the expected ones (- expected, + installed)"
fi
if [ -n "$(find . -type d -empty)" ]; then
    fail "empty folders installed: $(find . -type d -empty | tr '\n' ' ')"
fi
# Nothing installed may point back into the build or source folder (run paths, file names).
for folder in "$build" "$source"; do
    if grep -rlF "$folder" . >/dev/null; then
        fail "installed files name $folder: $(grep -rlF "$folder" . | tr '\n' ' ')"
    fi
done

desktop-file-validate usr/share/applications/$id.desktop || fail "desktop-file-validate"
desktop-file-validate usr/share/applications/org.korvane.KorvaneKit.desktop || fail "desktop-file-validate (kit)"
appstreamcli validate --no-net --explain usr/share/metainfo/$id.metainfo.xml >validate.log 2>&1 ||
    { cat validate.log >&2; fail "appstreamcli validate"; }
rm -f validate.log

# The desktop entry starts an installed program with an installed icon; the AppStream file
# provides the installed programs and names this version as its newest release.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' usr/share/applications/$id.desktop)
[ -x "usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon=$(sed -n 's/^Icon=//p' usr/share/applications/$id.desktop)
[ -f "usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "Icon=$icon has no 48 px icon"
for binary in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' usr/share/metainfo/$id.metainfo.xml); do
    [ -x "usr/bin/$binary" ] || fail "AppStream provides $binary, which is not installed"
done
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' usr/share/metainfo/$id.metainfo.xml | head -n1)
[ "$newest" = "$version" ] || fail "newest AppStream release is $newest, the project is $version"

# Each icon is a PNG of its folder's size.
for png in usr/share/icons/hicolor/*/apps/*.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "^PNG image data, ${size/x/ x }," || fail "$png is not a ${size} PNG: $(file -b "$png")"
done

for page in usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $page"
    [ -z "$warnings" ] || fail "man $page: $warnings"
    zcat "$page" | grep -qF "$version" || fail "$page does not name version $version"
done

# The patch file type compiles into a MIME database and claims *.pch.
update-mime-database usr/share/mime >/dev/null 2>&1 || fail "update-mime-database"
grep -q 'glob pattern="\*\.pch"' usr/share/mime/application/x-korvane-patch.xml 2>/dev/null ||
    fail "application/x-korvane-patch is not in the compiled MIME database"

# The installed programs run from their installed place.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY usr/bin/korvane --version) || fail "korvane --version failed"
[ "$out" = "korvane $version" ] || fail "korvane --version printed '$out'"
out=$(usr/bin/korvane-decode --version) || fail "korvane-decode --version failed"
[ "$out" = "korvane-decode $version" ] || fail "korvane-decode --version printed '$out'"
usr/bin/korvane-decode --notifications "$source/samples/capture.syx" | cmp -s - "$source/samples/capture.rows" ||
    fail "installed korvane-decode does not decode the sample capture as expected"
# The installed playground finds its module library in the installed data folder.
QT_QPA_PLATFORM=offscreen usr/bin/korvane-kit --print "$source/tests/playground/data/five.pch" >kit.out 2>&1 ||
    fail "installed korvane-kit --print failed: $(cat kit.out)"
grep -q '^module ' kit.out || fail "installed korvane-kit --print printed no module: $(cat kit.out)"
rm -f kit.out

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "staged install: ${#expected[@]} files, all checks passed"
