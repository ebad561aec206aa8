// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterScan.h"

#include <algorithm>

// Gathers the numbers of the rows a filter shows, in slices on the caller's thread or on worker
// threads. Each scan appends to its own list, so successive slices add to what earlier ones found,
// and the worker's completion step joins the lists.
bool TFilterScan::Run(std::uint64_t maxRows) {
    ScanShown(maxRows, [this](const THistoryRow &row) { Matches_.push_back(row.Number); });
    return Done();
}

void TFilterWorker::Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, TDone done,
                          unsigned threads) {
    // The clamp also covers a core count reported as 0 when unknown: that gives 2 - 1 = 1 thread,
    // while eight cores give 3 - 1 = 2.
    if (threads == 0) // a core is left to the window's thread
        threads = std::clamp(std::thread::hardware_concurrency(), 2u, 3u) - 1;
    const THistoryNumber end = snapshot.EndNumber();
    TScanWorker::Start(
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
                // Counting first lets the joined list be allocated once.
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
