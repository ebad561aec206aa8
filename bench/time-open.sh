#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `korvane FILE` as a user meets it: from the launch until the capture is shown whole, which
# the program notes in its debug log ("Capture opened: N messages from ..."); then closes it.
# Prints the wall time and the CPU time the process had used by then (a busy machine stretches the
# one, not the other). Usage: bench/time-open.sh BUILD_DIR FILE [RUNS]
set -eu
build=$1 file=$2 runs=${3:-1}
tick=$(getconf CLK_TCK)
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    rm -f "$build/debug.txt"
    start=$(date +%s.%N)
    QT_QPA_PLATFORM=offscreen "$build/korvane" "$file" >/dev/null 2>&1 &
    pid=$!
    until grep -q "Capture opened\|Capture opening" "$build/debug.txt" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || { echo "korvane ended before the capture was opened" >&2; exit 1; }
        sleep 0.005
    done
    end=$(date +%s.%N)
    cpu=$(awk -v t="$tick" '{ print ($14 + $15) / t }' "/proc/$pid/stat")
    kill -TERM "$pid"
    wait "$pid" || true
    echo "launch to loaded: $(echo "$end - $start" | bc) s wall, $cpu s CPU; $(grep Capture "$build/debug.txt")"
done
