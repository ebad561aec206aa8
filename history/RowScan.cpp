// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowScan.h"

// The cell is described only if the filter calls the lambda. The view it returns points into
// texts, which the next call overwrites.
bool FilterShows(const TDisplayFilter &filter, const TEventView &row, TRowTexts &texts) {
    return filter.Matches(row, [&] {
        DescribeRow(row, texts, RowCell);
        return std::string_view(texts.Cell);
    });
}

TRowScan::TRowScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from)
    : Filter_(std::move(filter)), Snapshot_(std::move(snapshot)),
      From_(std::clamp(from, Snapshot_.FirstNumber(), Snapshot_.EndNumber())), Next_(From_),
      To_(Snapshot_.EndNumber()) {}

double TRowScan::Progress() const {
    // An empty range counts as finished, which also avoids dividing by zero.
    if (To_ <= From_)
        return 1;
    return static_cast<double>(Next_ - From_) / static_cast<double>(To_ - From_);
}
