// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the display filter over a snapshot of the store: the numbers of the rows it shows, in order.
// In slices on the caller's thread (Run with a row budget), or on worker threads (TFilterWorker),
// cancellable at any time.

#include "DisplayFilter.h"
#include "HistoryStore.h"
#include "RowDescription.h"
#include "ScanWorker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Whether the filter shows one row; texts is scratch space for the row's cell.
bool FilterShows(const TDisplayFilter &filter, const TEventView &row, TRowTexts &texts);

class TFilterScan {
public:
    // Scans the rows from `from` (clamped to the snapshot) to the snapshot's end.
    TFilterScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from = 0);

    // Goes on for at most maxRows rows; true when the scan has reached its end (or was cancelled).
    bool Run(std::uint64_t maxRows = UINT64_MAX);
    // Any thread: the scan stops at its next row.
    void Cancel() { Cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return Cancelled_.load(std::memory_order_relaxed); }
    bool Done() const { return Next_ >= To_ || Cancelled(); }

    // The row the scan goes on from; the end: EndNumber() of the snapshot.
    THistoryNumber Next() const { return Next_; }
    THistoryNumber EndNumber() const { return To_; }
    // The share of rows scanned, 0 to 1.
    double Progress() const;

    // The numbers of the shown rows found so far, ascending.
    const std::vector<THistoryNumber> &Matches() const { return Matches_; }
    std::vector<THistoryNumber> TakeMatches() { return std::move(Matches_); }

    // Scans [from, to) only: what the worker's threads each take.
    void Limit(THistoryNumber to) { To_ = std::min(To_, to); }

private:
    TDisplayFilter Filter_;
    THistorySnapshot Snapshot_;
    THistoryNumber From_, Next_, To_;
    std::vector<THistoryNumber> Matches_;
    TRowTexts Texts_;
    std::atomic<bool> Cancelled_{false};
};

// A filter run on worker threads: the snapshot is split into as many parts as threads, each scanned
// on its own, and the parts' matches joined in order. Done is called once, on a worker thread, with
// the matches (empty and cancelled = true when cancelled); it must not call the worker back. Start,
// Cancel, Wait and the destructor belong to one thread (the window's); Cancel and the destructor stop
// the run within about a thousand rows and return once its threads have ended.
class TFilterWorker {
public:
    using TDone =
        std::function<void(std::vector<THistoryNumber> matches, THistoryNumber end, bool cancelled)>;

    // Cancels and joins a run still going, then starts this one. threads 0: one per core but the
    // window's, at most 2 (one on a machine of two cores).
    void Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, TDone done,
               unsigned threads = 0);
    void Cancel() { Worker_.Cancel(); }
    // Waits for the run to end (its done has then been called).
    void Wait() { Worker_.Wait(); }
    // Rows scanned so far, of the rows to scan (any thread).
    std::uint64_t Scanned() const { return Worker_.Scanned(); }
    std::uint64_t Total() const { return Worker_.Total(); }

private:
    TScanWorker<TFilterScan> Worker_;
};
