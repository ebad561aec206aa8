#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the stream splitter, DescribeMessage and the Standard MIDI File reader and capture writer
# with libFuzzer for SECONDS (default 60).
# Findings land in fuzz-build/findings; the corpus grows in fuzz-build/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/deps.sh clang libclang-rt-14-dev
out=fuzz-build
mkdir -p "$out/corpus" "$out/findings"
cp -n samples/capture.syx samples/capture.mid "$out/corpus/" 2>/dev/null || true
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Iprotocol tests/fuzz/SplitDescribeFuzz.cpp protocol/*.cpp -o "$out/split-describe-fuzz"
"$out/split-describe-fuzz" -max_total_time="$seconds" -max_len=20000 -print_final_stats=1 \
    -artifact_prefix="$out/findings/" "$out/corpus"
