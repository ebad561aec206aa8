#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# every test but the end-to-end suites (label e2e: their real-time pacing does not fit the slower
# build) and the staged install (label install: sanitized programs carry their build paths), then
# gives each fuzzer a smoke run of FUZZ_SECONDS (default 10; 0 skips them). Extra arguments go to
# ctest (e.g. -R Wiring). Then builds the threaded parts' tests with ThreadSanitizer into build-tsan/
# and runs them (THREAD_RUN=0 skips it): the History store and its scan workers, the intake, capture
# and History window tests, the History window's parts, and the JACK input against real servers.
# Any finding fails the run.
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

if [ "${THREAD_RUN:-1}" != 0 ]; then
    tsan_targets=(test_history monitor_tests historyview_tests e2e_midi_input_tests)
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE_THREAD=ON -DKORVANE_BENCH=OFF \
        >/dev/null
    cmake --build build-tsan -j"$(nproc)" --target "${tsan_targets[@]}"
    # Qt and libjack are not built for ThreadSanitizer; scripts/tsan.supp names the functions of
    # theirs whose reports are false, each with why. Every report fails the test program (exit 66).
    export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1:history_size=4}"
    # ThreadSanitizer aborts at start ("unexpected memory mapping") on a kernel that randomises
    # mmap with more bits than it maps (vm.mmap_rnd_bits above 28): then the tests run with
    # address randomisation off (setarch -R), which their child processes inherit.
    run=()
    if ! build-tsan/test_history --gtest_list_tests >/dev/null 2>&1; then
        run=(setarch "$(uname -m)" -R)
    fi
    "${run[@]}" build-tsan/test_history
    "${run[@]}" build-tsan/monitor_tests --gtest_filter='MessageIntake*:Capture*:History*'
    "${run[@]}" build-tsan/historyview_tests
    # The JACK input against jackd. Not against PipeWire's libjack: its teardown's reports sit in
    # functions without symbols (no suppression can name them), and the slower build misses its
    # real-time pacing there.
    "${run[@]}" build-tsan/e2e_midi_input_tests
fi
