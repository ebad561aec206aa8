// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterScan.h"

#include <algorithm>

namespace {

// Rows between two looks at the cancel flag, and between two progress reports of the worker.
constexpr std::uint64_t kCancelCheck = 1024;
constexpr std::uint64_t kWorkerSlice = 65536;
// Fewer rows than this are not worth a second thread.
constexpr std::uint64_t kRowsPerThread = 1u << 18;

} // namespace

bool FilterShows(const TDisplayFilter &filter, const TEventView &row, TRowTexts &texts) {
    return filter.Matches(row, [&] {
        DescribeRow(row, texts, RowCell);
        return std::string_view(texts.Cell);
    });
}

TFilterScan::TFilterScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from)
    : Filter_(std::move(filter)), Snapshot_(std::move(snapshot)),
      From_(std::clamp(from, Snapshot_.FirstNumber(), Snapshot_.EndNumber())), Next_(From_),
      To_(Snapshot_.EndNumber()) {}

bool TFilterScan::Run(std::uint64_t maxRows) {
    const THistoryNumber stop = To_ - Next_ > maxRows ? Next_ + maxRows : To_;
    while (Next_ < stop && !Cancelled()) {
        const THistoryNumber sliceEnd = std::min(stop, Next_ + kCancelCheck);
        Snapshot_.ForEach(Next_, sliceEnd, [this](const THistoryRow &row) {
            if (FilterShows(Filter_, row.View, Texts_))
                Matches_.push_back(row.Number);
        });
        Next_ = sliceEnd;
    }
    return Done();
}

double TFilterScan::Progress() const {
    if (To_ <= From_)
        return 1;
    return static_cast<double>(Next_ - From_) / static_cast<double>(To_ - From_);
}

TFilterWorker::~TFilterWorker() {
    Cancel();
}

void TFilterWorker::Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, TDone done,
                          unsigned threads) {
    Cancel();
    Scans_.clear();
    Scanned_.store(0, std::memory_order_relaxed);
    Total_ = snapshot.Count();
    if (threads == 0) // a core is left to the window's thread
        threads = std::clamp(std::thread::hardware_concurrency(), 2u, 3u) - 1;
    threads = static_cast<unsigned>(std::clamp<std::uint64_t>(Total_ / kRowsPerThread, 1, threads));

    const THistoryNumber first = snapshot.FirstNumber(), end = snapshot.EndNumber();
    for (unsigned t = 0; t < threads; ++t) {
        const THistoryNumber from = first + Total_ * t / threads, to = first + Total_ * (t + 1) / threads;
        auto scan = std::make_unique<TFilterScan>(filter, snapshot, from);
        scan->Limit(to);
        Scans_.push_back(std::move(scan));
    }
    Running_.store(threads, std::memory_order_relaxed);
    auto shared = std::make_shared<TDone>(std::move(done));
    for (unsigned t = 0; t < threads; ++t) {
        Threads_.emplace_back([this, t, end, shared] {
            TFilterScan &scan = *Scans_[t];
            while (!scan.Done()) {
                const THistoryNumber before = scan.Next();
                scan.Run(kWorkerSlice);
                Scanned_.fetch_add(scan.Next() - before, std::memory_order_relaxed);
            }
            if (Running_.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return;
            // The last part to end joins the matches of all.
            bool cancelled = false;
            std::size_t count = 0;
            for (const auto &s : Scans_) {
                cancelled = cancelled || s->Cancelled();
                count += s->Matches().size();
            }
            std::vector<THistoryNumber> matches;
            if (!cancelled) {
                matches.reserve(count);
                for (const auto &s : Scans_)
                    matches.insert(matches.end(), s->Matches().begin(), s->Matches().end());
            }
            if (*shared)
                (*shared)(std::move(matches), end, cancelled);
        });
    }
}

void TFilterWorker::Cancel() {
    for (const auto &s : Scans_)
        s->Cancel();
    Join();
}

void TFilterWorker::Wait() {
    Join();
}

void TFilterWorker::Join() {
    for (std::thread &t : Threads_)
        if (t.joinable())
            t.join();
    Threads_.clear();
}
