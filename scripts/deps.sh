#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Korvane needs to build, run, test and package, when any is missing.
# xvfb, xauth and xdotool: the knob gestures also run under a real X server with a real pointer.
# python3-mido: a test reads a finished capture with another program's MIDI file reader.
set -euo pipefail
PACKAGES=(cmake g++ make pkg-config qt6-base-dev librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2
          pipewire pipewire-jack
          libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
          xvfb xauth xdotool
          appstream desktop-file-utils shared-mime-info man-db dpkg-dev file lintian python3-mido "$@")
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks about realtime priority during installation; answer it up front.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
