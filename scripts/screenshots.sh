#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the README's pictures (docs/screenshot.png, docs/history.png, docs/playground.png)
# offscreen, and every page of the main window and the History window into build/screenshots/ to
# be looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target korvane-screenshots
QT_QPA_PLATFORM=offscreen build/korvane-screenshots build/screenshots
cp build/screenshots/screenshot.png build/screenshots/playground.png docs/
cp build/screenshots/history-filter.png docs/history.png
echo "docs/screenshot.png, docs/history.png, docs/playground.png, build/screenshots/main-*.png and" \
    "build/screenshots/history-*.png written"
