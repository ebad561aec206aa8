#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# every test but the end-to-end suites (label e2e: their real-time pacing does not fit the slower
# build) and the staged install (label install: sanitized programs carry their build paths), then
# gives each fuzzer a smoke run of FUZZ_SECONDS (default 10; 0 skips them). Extra arguments go to
# ctest (e.g. -R Wiring). Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds="${FUZZ_SECONDS:-10}"
scripts/deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Every leak counts, with no suppressions: LeakSanitizer matches a suppression against every frame
# of a stack, so one that names a library (libQt6Core) also hides a leak of ours made under Qt's
# event loop. Should a library leak on its own, suppress its single function, not the library.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cd build-asan && ctest --output-on-failure -j"$(nproc)" -LE "e2e|install" "$@")
if [ "$fuzz_seconds" -gt 0 ]; then
    scripts/fuzz.sh "$fuzz_seconds" all
fi
