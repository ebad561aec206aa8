// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the statistics and the traffic of the rows the History window shows: counted on worker
// threads, so the window answers while a million rows are counted; after that only the rows that
// arrived since, unless the filter changed. Once the store drops its oldest rows, the counts still
// hold them until they are made afresh, at most every RecountInterval (or four times as long as
// the last whole count took). The counts reach the window's thread through its event loop.

#include "DisplayFilter.h"
#include "HistoryStore.h"
#include "StatsScan.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class THistoryStats : public QObject {
public:
    explicit THistoryStats(QObject *parent = nullptr);
    ~THistoryStats() override;

    // Counts the rows of snapshot that filter shows, the traffic's bins from originUs (the
    // session's first message). A call while a count runs is taken up when it ends; with another
    // filter, the running count is cancelled. New rows of the same filter are counted at most every
    // interval, so a flood does not keep the workers busy.
    void Update(const TDisplayFilter &filter, const THistorySnapshot &snapshot, std::uint64_t originUs);
    // The store began a new session: nothing counted stays.
    void Reset();

    const TStatsCounts &Counts() const { return Counts_; }
    // The filter of the rows counted.
    const TDisplayFilter &CountedFilter() const { return Filter_; }
    // The rows counted: up to, not including, this number.
    THistoryNumber CountedTo() const { return To_; }
    bool Running() const { return Running_; }
    // The share of the running count done, 0 to 1.
    double Progress() const;
    // Waits for a running count and hands on its result now (tests, and before the window goes).
    void Wait();

    std::chrono::milliseconds Interval{500};
    std::chrono::milliseconds RecountInterval{5000};
    // New counts are ready (on the window's thread).
    std::function<void()> Changed;

private:
    struct TRequest {
        TDisplayFilter Filter;
        THistorySnapshot Snapshot;
        std::uint64_t OriginUs;
    };
    void Start(TRequest request, bool appending);
    void Finished(std::uint64_t generation, TStatsCounts counts, THistoryNumber end, bool cancelled);
    // The request that waited for the running count or the interval, if any.
    void TakeUpNext();

    TStatsWorker Worker_;
    TStatsCounts Counts_;
    TDisplayFilter Filter_; // what Counts_ counted, and over which rows
    std::uint64_t OriginUs_ = 0;
    THistoryNumber From_ = 0, To_ = 0;
    bool Valid_ = false;

    bool Running_ = false;
    bool Appending_ = false; // the running count goes on from To_
    TRequest RunningRequest_;
    std::optional<TRequest> Next_;
    bool TimerPending_ = false;
    std::uint64_t Generation_ = 0;
    std::chrono::steady_clock::time_point LastStart_{};
    std::chrono::steady_clock::time_point LastFullStart_{}; // of the last count from the first row
    std::chrono::milliseconds LastFullDuration_{0};
};
