// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatsScan.h"

#include "FilterScan.h"

#include <algorithm>

namespace {

// Rows between two looks at the cancel flag, and between two progress reports of the worker.
constexpr std::uint64_t kCancelCheck = 1024;
constexpr std::uint64_t kWorkerSlice = 65536;
// Fewer rows than this are not worth a second thread.
constexpr std::uint64_t kRowsPerThread = 1u << 18;

} // namespace

TStatsScan::TStatsScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from,
                       std::uint64_t originUs)
    : Filter_(std::move(filter)), Snapshot_(std::move(snapshot)),
      Next_(std::clamp(from, Snapshot_.FirstNumber(), Snapshot_.EndNumber())), To_(Snapshot_.EndNumber()),
      Counts_(originUs) {}

bool TStatsScan::Run(std::uint64_t maxRows) {
    const THistoryNumber stop = To_ - Next_ > maxRows ? Next_ + maxRows : To_;
    const bool everyRow = Filter_.Empty();
    while (Next_ < stop && !Cancelled()) {
        const THistoryNumber sliceEnd = std::min(stop, Next_ + kCancelCheck);
        Snapshot_.ForEach(Next_, sliceEnd, [&](const THistoryRow &row) {
            if (!everyRow && !FilterShows(Filter_, row.View, Texts_))
                return;
            TStatsLine &line = Counts_.Stats.Add(row.View, row.TimeUs, row.Number);
            if (line.Count == 1) {
                DescribeRow(row.View, Texts_, RowCell);
                line.Meaning = Texts_.Cell;
            }
            if (row.IsGap())
                Counts_.Traffic.AddGap(row.SourceIndex(), row.TimeUs, row.View.GapSpanUs);
            else
                Counts_.Traffic.Add(row.SourceIndex(), row.TimeUs);
        });
        Next_ = sliceEnd;
    }
    return Done();
}

TStatsWorker::~TStatsWorker() {
    Cancel();
}

void TStatsWorker::Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, THistoryNumber from,
                         std::uint64_t originUs, TDone done, unsigned threads) {
    Cancel();
    Scans_.clear();
    Scanned_.store(0, std::memory_order_relaxed);
    const THistoryNumber first = std::clamp(from, snapshot.FirstNumber(), snapshot.EndNumber());
    const THistoryNumber end = snapshot.EndNumber();
    Total_ = end - first;
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    threads = static_cast<unsigned>(std::clamp<std::uint64_t>(Total_ / kRowsPerThread, 1, threads));

    for (unsigned t = 0; t < threads; ++t) {
        auto scan = std::make_unique<TStatsScan>(filter, snapshot, first + Total_ * t / threads, originUs);
        scan->Limit(first + Total_ * (t + 1) / threads);
        Scans_.push_back(std::move(scan));
    }
    Running_.store(threads, std::memory_order_relaxed);
    auto shared = std::make_shared<TDone>(std::move(done));
    for (unsigned t = 0; t < threads; ++t) {
        Threads_.emplace_back([this, t, end, originUs, shared] {
            TStatsScan &scan = *Scans_[t];
            while (!scan.Done()) {
                const THistoryNumber before = scan.Next();
                scan.Run(kWorkerSlice);
                Scanned_.fetch_add(scan.Next() - before, std::memory_order_relaxed);
            }
            if (Running_.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return;
            // The last part to end appends the others' counts in order.
            const bool cancelled =
                std::any_of(Scans_.begin(), Scans_.end(), [](const auto &s) { return s->Cancelled(); });
            TStatsCounts counts(originUs);
            if (!cancelled)
                for (const auto &s : Scans_)
                    counts.Append(s->Counts());
            if (*shared)
                (*shared)(std::move(counts), end, cancelled);
        });
    }
}

void TStatsWorker::Cancel() {
    for (const auto &s : Scans_)
        s->Cancel();
    Join();
}

void TStatsWorker::Wait() {
    Join();
}

void TStatsWorker::Join() {
    for (std::thread &t : Threads_)
        if (t.joinable())
            t.join();
    Threads_.clear();
}
