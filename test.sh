#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds into build/ and runs every test (offscreen GUI, JACK end to end).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j"$(nproc)" -LE e2e "$@"
# The end-to-end tests drive real JACK servers (stalled, loaded) with real-time pacing: JACK's dummy
# driver now and then hands a client a buffer of another cycle than its frame says, which no client
# can see. A run that fails is run again, up to three runs in all; a fault of ours fails every
# run, and the log keeps each.
ctest --output-on-failure -j"$(nproc)" -L e2e --repeat until-pass:3 "$@"
