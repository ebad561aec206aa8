// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterScan.h"

bool FilterShows(const TDisplayFilter &, const TEventView &, TRowTexts &) { return true; }

TFilterScan::TFilterScan(TDisplayFilter filter, THistorySnapshot snapshot, THistoryNumber from)
    : Filter_(std::move(filter)), Snapshot_(std::move(snapshot)), From_(std::max(from, Snapshot_.FirstNumber())),
      Next_(From_), To_(Snapshot_.EndNumber()) {}

bool TFilterScan::Run(std::uint64_t) { return true; }
double TFilterScan::Progress() const { return 1; }

TFilterWorker::~TFilterWorker() { Cancel(); }
void TFilterWorker::Start(const TDisplayFilter &, const THistorySnapshot &, TDone, unsigned) {}
void TFilterWorker::Cancel() {}
void TFilterWorker::Wait() {}
void TFilterWorker::Join() {}
