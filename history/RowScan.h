// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the scans of the store share: the rows of a snapshot that a display filter shows, gone over
// a slice at a time with a look at a cancel flag between slices, from a row on to the snapshot's end
// (or a limit).

#include "DisplayFilter.h"
#include "HistoryStore.h"
#include "RowDescription.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

// Whether the filter shows one row; texts is scratch space for the row's cell.
bool FilterShows(const TDisplayFilter &filter, const TEventView &row, TRowTexts &texts);

class TRowScan {
public:
    // Any thread: the scan stops at its next row.
    void Cancel() { Cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return Cancelled_.load(std::memory_order_relaxed); }
    bool Done() const { return Next_ >= To_ || Cancelled(); }

    // The row the scan goes on from; the end: EndNumber() of the snapshot.
    THistoryNumber Next() const { return Next_; }
    THistoryNumber EndNumber() const { return To_; }
    // The share of rows scanned, 0 to 1.
    double Progress() const;

    // Scans [from, to) only: what the worker's threads each take.
    void Limit(THistoryNumber to) { To_ = std::min(To_, to); }

protected:
    // The rows from `from` (clamped to the snapshot) to the snapshot's end.
    TRowScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from);

    // Calls shown(const THistoryRow &) for the rows the filter shows, for at most maxRows rows.
    template <class F> void ScanShown(std::uint64_t maxRows, F &&shown);

    TDisplayFilter Filter_;
    TRowTexts Texts_; // scratch space for the cells the filter asks for

private:
    static constexpr std::uint64_t kCancelCheck = 1024; // rows between two looks at the flag

    THistorySnapshot Snapshot_;
    THistoryNumber From_, Next_, To_;
    std::atomic<bool> Cancelled_{false};
};

template <class F> void TRowScan::ScanShown(std::uint64_t maxRows, F &&shown) {
    const bool everyRow = Filter_.Empty();
    const THistoryNumber stop = To_ - Next_ > maxRows ? Next_ + maxRows : To_;
    while (Next_ < stop && !Cancelled()) {
        const THistoryNumber sliceEnd = std::min(stop, Next_ + kCancelCheck);
        Snapshot_.ForEach(Next_, sliceEnd, [&](const THistoryRow &row) {
            if (everyRow || FilterShows(Filter_, row.View, Texts_))
                shown(row);
        });
        Next_ = sliceEnd;
    }
}
