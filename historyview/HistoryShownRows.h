// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows the History window shows: every row of the session store, or the rows its display
// filter lets through. A new filter runs over the store on worker threads while the rows of the
// last one stay shown; rows that arrive later are matched a slice at a time. Row numbers are the
// store's; positions count the shown rows from 0. What is read is a snapshot of the store taken at
// the last Update, so rows the store drops meanwhile stay readable until the next.

#include "DisplayFilter.h"
#include "FilterScan.h"
#include "HistoryStore.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class THistoryShownRows : public QObject {
public:
    explicit THistoryShownRows(THistoryStore &store, QObject *parent = nullptr);
    ~THistoryShownRows() override;

    // Takes the store as it is now: drops rows it no longer holds and matches new ones (for at
    // most budget with a filter; the rest at the next Update).
    void Update(std::chrono::milliseconds budget = std::chrono::milliseconds(20));
    // The store started a new session: nothing of the old one is shown, the filter stays.
    void Reset();

    // Parses text and, when it is good, starts running it (an empty text shows every row); a bad
    // text leaves the filter as it was. The new rows replace the shown ones when the run ends.
    TFilterParse SetFilter(const std::string &text);
    // The filter whose rows are shown, and its text as the user typed it.
    bool Filtered() const { return !Filter_.Empty(); }
    const TDisplayFilter &Filter() const { return Filter_; }
    // A new filter runs; its share done, 0 to 1.
    bool Running() const { return Pending_ != nullptr; }
    double Progress() const;

    const THistorySnapshot &Snapshot() const { return Snapshot_; }
    // Shown rows, and the store's rows, at the last Update.
    std::uint64_t Count() const;
    std::uint64_t StoreCount() const { return Snapshot_.Count(); }
    // The number of the row at pos (below Count()).
    THistoryNumber NumberAt(std::uint64_t pos) const;
    // The position of the first shown row numbered n or later; Count() when there is none.
    std::uint64_t PositionOf(THistoryNumber n) const;
    bool Shows(THistoryNumber n) const;
    // The position of the first shown row at timeUs or later; Count() when there is none (times
    // grow with the rows).
    std::uint64_t PositionAtTime(std::uint64_t timeUs) const;

    // The shown rows changed: a run ended, or Update found new rows or dropped ones.
    std::function<void()> Changed;

private:
    struct TPending;
    void Finish(std::uint64_t generation, std::vector<THistoryNumber> matches, THistoryNumber end);
    void Trim();

    THistoryStore &Store_;
    THistorySnapshot Snapshot_;
    TDisplayFilter Filter_;
    std::vector<THistoryNumber> Matches_; // when filtered; those from Offset_ on are shown
    std::size_t Offset_ = 0;
    THistoryNumber ScannedTo_ = 1; // the filter has looked at the rows before this
    std::unique_ptr<TPending> Pending_;
    std::uint64_t Generation_ = 0;
};
