// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterScan.h"

#include <algorithm>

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
    ScanRows(Snapshot_, Next_, To_, maxRows, Cancelled_, [this](const THistoryRow &row) {
        if (FilterShows(Filter_, row.View, Texts_))
            Matches_.push_back(row.Number);
    });
    return Done();
}

double TFilterScan::Progress() const {
    if (To_ <= From_)
        return 1;
    return static_cast<double>(Next_ - From_) / static_cast<double>(To_ - From_);
}

void TFilterWorker::Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, TDone done,
                          unsigned threads) {
    if (threads == 0) // a core is left to the window's thread
        threads = std::clamp(std::thread::hardware_concurrency(), 2u, 3u) - 1;
    const THistoryNumber end = snapshot.EndNumber();
    Worker_.Start(
        snapshot.FirstNumber(), end, threads,
        [&](THistoryNumber from, THistoryNumber to) {
            auto scan = std::make_unique<TFilterScan>(filter, snapshot, from);
            scan->Limit(to);
            return scan;
        },
        [end, done = std::move(done)](const TScanWorker<TFilterScan>::TScans &scans, bool cancelled) {
            // The parts' matches joined in order.
            std::vector<THistoryNumber> matches;
            if (!cancelled) {
                std::size_t count = 0;
                for (const auto &s : scans)
                    count += s->Matches().size();
                matches.reserve(count);
                for (const auto &s : scans)
                    matches.insert(matches.end(), s->Matches().begin(), s->Matches().end());
            }
            if (done)
                done(std::move(matches), end, cancelled);
        });
}
