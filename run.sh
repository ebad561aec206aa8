#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and decodes the sample capture.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target korvane-decode
exec build/korvane-decode samples/capture.syx
