// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the display filter over a snapshot of the store: the numbers of the rows it shows, in order.
// In slices on the caller's thread (Run with a row budget), or on worker threads (TFilterWorker),
// cancellable at any time.

#include "RowScan.h"
#include "ScanWorker.h"

#include <cstdint>
#include <functional>
#include <vector>

class TFilterScan : public TRowScan {
public:
    // Scans the rows from `from` (clamped to the snapshot) to the snapshot's end.
    TFilterScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from = 0)
        : TRowScan(std::move(filter), std::move(snapshot), from) {}

    // Goes on for at most maxRows rows; true when the scan has reached its end (or was cancelled).
    bool Run(std::uint64_t maxRows = UINT64_MAX);

    // The numbers of the shown rows found so far, ascending.
    const std::vector<THistoryNumber> &Matches() const { return Matches_; }
    std::vector<THistoryNumber> TakeMatches() { return std::move(Matches_); }

private:
    std::vector<THistoryNumber> Matches_;
};

// A filter run on worker threads: the snapshot is split into as many parts as threads, each scanned
// on its own, and the parts' matches joined in order. Done is called once, on a worker thread, with
// the matches (empty and cancelled = true when cancelled); it must not call the worker back. Cancel,
// Wait, Scanned and Total are the worker's (TScanWorker).
class TFilterWorker : public TScanWorker<TFilterScan> {
public:
    using TDone =
        std::function<void(std::vector<THistoryNumber> matches, THistoryNumber end, bool cancelled)>;

    // Cancels and joins a run still going, then starts this one. threads 0: one per core but the
    // window's, at most 2 (one on a machine of two cores).
    void Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, TDone done,
               unsigned threads = 0);
};
