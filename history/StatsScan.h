// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the rows of a snapshot of the store that the display filter shows into statistics and
// traffic over time: in slices on the caller's thread (Run with a row budget), or on worker threads
// (TStatsWorker), cancellable at any time.

#include "DisplayFilter.h"
#include "HistoryStore.h"
#include "RowDescription.h"
#include "ScanWorker.h"
#include "SessionStats.h"
#include "TrafficCounts.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// What a scan counts: the lines of the statistics, and the messages over time with the gaps among
// them.
struct TStatsCounts {
    explicit TStatsCounts(std::uint64_t originUs = 0) : Traffic(originUs) {}
    TSessionStats Stats;
    TTrafficCounts Traffic;

    // The counts of rows after these (the same time origin).
    void Append(const TStatsCounts &later) {
        Stats.Append(later.Stats);
        Traffic.Append(later.Traffic);
    }
};

class TStatsScan {
public:
    // Counts the rows from `from` (clamped to the snapshot) to the snapshot's end; the traffic's
    // bins start at originUs (the session's first message).
    TStatsScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from = 0,
               std::uint64_t originUs = 0);

    // Goes on for at most maxRows rows; true when the scan has reached its end (or was cancelled).
    bool Run(std::uint64_t maxRows = UINT64_MAX);
    // Any thread: the scan stops at its next row.
    void Cancel() { Cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return Cancelled_.load(std::memory_order_relaxed); }
    bool Done() const { return Next_ >= To_ || Cancelled(); }

    THistoryNumber Next() const { return Next_; }
    THistoryNumber EndNumber() const { return To_; }
    // Counts [from, to) only: what each of the worker's threads takes.
    void Limit(THistoryNumber to) { To_ = std::min(To_, to); }

    // The rows counted so far; each line's meaning is its first row's cell.
    const TStatsCounts &Counts() const { return Counts_; }
    const TSessionStats &Stats() const { return Counts_.Stats; }
    TStatsCounts TakeCounts() { return std::move(Counts_); }

private:
    TDisplayFilter Filter_;
    THistorySnapshot Snapshot_;
    THistoryNumber Next_, To_;
    TStatsCounts Counts_;
    TRowTexts Texts_;
    std::atomic<bool> Cancelled_{false};
};

// Counts made on worker threads: the snapshot split into a part per thread, each counted on
// its own, and the parts appended in order. Done is called once, on a worker thread, with the
// statistics of the rows from `from` to end (empty and cancelled = true when cancelled); it must not
// call the worker back. Start, Cancel, Wait and the destructor belong to one thread (the window's);
// Cancel and the destructor stop the run within about a thousand rows and return once its threads
// have ended.
class TStatsWorker {
public:
    using TDone = std::function<void(TStatsCounts counts, THistoryNumber end, bool cancelled)>;

    // Cancels and joins a run still going, then starts this one. threads 0: one per core, at most 2.
    void Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, THistoryNumber from,
               std::uint64_t originUs, TDone done, unsigned threads = 0);
    void Cancel() { Worker_.Cancel(); }
    // Waits for the run to end (its done has then been called).
    void Wait() { Worker_.Wait(); }
    // Rows counted so far, of the rows to count (any thread).
    std::uint64_t Scanned() const { return Worker_.Scanned(); }
    std::uint64_t Total() const { return Worker_.Total(); }

private:
    TScanWorker<TStatsScan> Worker_;
};
