#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes with libFuzzer for SECONDS (default 60; a few seconds make a smoke run) each target, all
# built through CMake: "split" (the stream splitter, DescribeMessage and the Standard MIDI File
# reader and capture writer), "stream" (the component text form: text -> tree -> components ->
# text), "patch" (patch files loaded into a wire panel), "filter" (display filter expressions: parse,
# print, parse again; the same bytes described as a stored row) or "all" (default). Findings land in
# fuzz-build/findings; the corpora grow in fuzz-build/corpus*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
which="${2:-all}"
scripts/deps.sh clang libclang-rt-14-dev
out=fuzz-build
mkdir -p "$out/corpus" "$out/corpus-stream" "$out/corpus-patch" "$out/corpus-filter" "$out/findings"

# run_cmake_fuzzer TARGET CORPUS MAX_LEN SEEDS...: builds TARGET through CMake with clang and the
# sanitizers (the kit and platform need moc and rcc), adds SEEDS to $out/CORPUS and runs TARGET on
# inputs of at most MAX_LEN bytes.
run_cmake_fuzzer() {
    local target="$1" corpus="$out/$2" max_len="$3"
    shift 3
    local flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    cmake -S . -B "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF -DKORVANE_FUZZ=ON >/dev/null
    cmake --build "$out/cmake" -j"$(nproc)" --target "$target"
    cp -n "$@" "$corpus/" 2>/dev/null || true
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$out/cmake/$target" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$out/findings/" "$corpus"
}

if [ "$which" = all ] || [ "$which" = split ]; then
    # Seeds: the sample captures.
    run_cmake_fuzzer split-describe-fuzz corpus 20000 samples/capture.syx samples/capture.mid
fi

if [ "$which" = all ] || [ "$which" = stream ]; then
    # Seeds: the text-form files of the tests.
    run_cmake_fuzzer stream-fuzz corpus-stream 8192 tests/kit/data/*.txt
fi

if [ "$which" = all ] || [ "$which" = patch ]; then
    # Seeds: patches saved by the playground, and crafted ones for faults found before.
    run_cmake_fuzzer patch-fuzz corpus-patch 16384 tests/playground/data/*.pch tests/fuzz/seeds/*.pch
fi

if [ "$which" = all ] || [ "$which" = filter ]; then
    # Seeds: expressions with every kind of term, and the sample capture's bytes.
    run_cmake_fuzzer filter-fuzz corpus-filter 4096 tests/fuzz/seeds/*.flt samples/capture.syx
fi
