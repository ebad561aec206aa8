// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the rows of a snapshot of the store that the display filter shows into statistics and
// traffic over time: in slices on the caller's thread (Run with a row budget), or on worker threads
// (TStatsWorker), cancellable at any time.

#include "RowScan.h"
#include "ScanWorker.h"
#include "SessionStats.h"
#include "TrafficCounts.h"

#include <cstdint>
#include <functional>
#include <vector>

// What a scan counts: the lines of the statistics, and the messages over time with the gaps among
// them.
struct TStatsCounts {
    explicit TStatsCounts(std::uint64_t originUs = 0) : Stats(originUs), Traffic(originUs) {}
    TSessionStats Stats;
    TTrafficCounts Traffic;

    // The counts of rows after these (the same time origin).
    void Append(const TStatsCounts &later) {
        Stats.Append(later.Stats);
        Traffic.Append(later.Traffic);
    }
};

class TStatsScan : public TRowScan {
public:
    // Counts the rows from `from` (clamped to the snapshot) to the snapshot's end; the traffic's
    // bins start at originUs (the session's first message).
    TStatsScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from = 0,
               std::uint64_t originUs = 0)
        : TRowScan(std::move(filter), std::move(snapshot), from), Counts_(originUs) {}

    // Goes on for at most maxRows rows; true when the scan has reached its end (or was cancelled).
    bool Run(std::uint64_t maxRows = UINT64_MAX);

    // The rows counted so far; each line's meaning is its first row's cell.
    const TStatsCounts &Counts() const { return Counts_; }
    const TSessionStats &Stats() const { return Counts_.Stats; }
    TStatsCounts TakeCounts() { return std::move(Counts_); }

private:
    TStatsCounts Counts_;
};

// Counts made on worker threads: the snapshot split into a part per thread, each counted on
// its own, and the parts appended in order. Done is called once, on a worker thread, with the
// statistics of the rows from `from` to end (empty and cancelled = true when cancelled); it must not
// call the worker back. Cancel, Wait, Scanned and Total are the worker's (TScanWorker).
class TStatsWorker : public TScanWorker<TStatsScan> {
public:
    using TDone = std::function<void(TStatsCounts counts, THistoryNumber end, bool cancelled)>;

    // Cancels and joins a run still going, then starts this one. threads 0: one per core, at most 2.
    void Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, THistoryNumber from,
               std::uint64_t originUs, TDone done, unsigned threads = 0);
};
