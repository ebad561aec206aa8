// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatsScan.h"


#include <algorithm>

// Feeds each row the filter shows to both the statistics and the traffic counts, either in slices
// or split over worker threads whose results are merged in row order. The text of a row is worked
// out only when it opens a new line, so later rows of that line cost no description. Gap rows get
// a line in the statistics but only mark bins in the traffic.
bool TStatsScan::Run(std::uint64_t maxRows) {
    ScanShown(maxRows, [this](const THistoryRow &row) {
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
    return Done();
}

void TStatsWorker::Start(const TDisplayFilter &filter, const THistorySnapshot &snapshot, THistoryNumber from,
                         std::uint64_t originUs, TDone done, unsigned threads) {
    // hardware_concurrency may return 0 when the number is unknown, which the clamp turns into 1;
    // 8 cores give 2.
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    const THistoryNumber end = snapshot.EndNumber();
    TScanWorker::Start(
        std::clamp(from, snapshot.FirstNumber(), end), end, threads,
        [&](THistoryNumber partFrom, THistoryNumber partTo) {
            auto scan = std::make_unique<TStatsScan>(filter, snapshot, partFrom, originUs);
            scan->Limit(partTo);
            return scan;
        },
        [end, originUs, done = std::move(done)](const TScanWorker<TStatsScan>::TScans &scans, bool cancelled) {
            // The parts' counts appended in order.
            TStatsCounts counts(originUs);
            // After a cancel the parts may be incomplete, so none is merged and done gets empty
            // counts.
            if (!cancelled)
                for (const auto &s : scans)
                    counts.Append(s->Counts());
            if (done)
                done(std::move(counts), end, cancelled);
        });
}
