// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryShownRows.h"

#include "ThreadHandOver.h"
#include "TrafficCounts.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

struct THistoryShownRows::TPending {
    TDisplayFilter Filter;
    TFilterWorker Worker; // declared last: it is cancelled and joined first
};

THistoryShownRows::THistoryShownRows(THistoryStore &store, QObject *parent)
    : QObject(parent), Store_(store), Snapshot_(store.Snapshot()) {}

// The worker joins its threads before the object goes, so no result reaches a deleted object.
THistoryShownRows::~THistoryShownRows() = default;

TFilterParse THistoryShownRows::SetFilter(const std::string &text) {
    TDisplayFilter filter;
    const TFilterParse parsed = filter.Parse(text);
    if (!parsed.Ok)
        return parsed;
    Pending_.reset(); // a run of an earlier text is cancelled
    const std::uint64_t generation = ++Generation_;
    Snapshot_ = Store_.Snapshot();
    if (filter.Empty() || Snapshot_.Count() == 0) {
        // Nothing to run: every row shows, or there is none yet.
        Filter_ = std::move(filter);
        Matches_.clear();
        Offset_ = 0;
        ScannedTo_ = Snapshot_.EndNumber();
        if (Changed)
            Changed();
        return parsed;
    }
    Pending_ = std::make_unique<TPending>();
    Pending_->Filter = filter;
    // The result comes back to this object's thread; a later run or a reset makes it stale.
    Pending_->Worker.Start(
        filter, Snapshot_,
        [this, generation](std::vector<THistoryNumber> matches, THistoryNumber end, bool cancelled) {
            if (cancelled)
                return;
            auto found = std::make_shared<std::vector<THistoryNumber>>(std::move(matches));
            InvokeQueued(this,
                         [this, generation, found, end] { Finish(generation, std::move(*found), end); });
        });
    return parsed;
}

void THistoryShownRows::Finish(std::uint64_t generation, std::vector<THistoryNumber> matches,
                               THistoryNumber end) {
    if (generation != Generation_ || !Pending_)
        return;
    Filter_ = std::move(Pending_->Filter);
    Pending_.reset();
    Matches_ = std::move(matches);
    Offset_ = 0;
    ScannedTo_ = end;
    Trim();
    if (Changed)
        Changed();
}

double THistoryShownRows::Progress() const {
    if (!Pending_ || Pending_->Worker.Total() == 0)
        return Pending_ ? 0.0 : 1.0;
    return static_cast<double>(Pending_->Worker.Scanned()) / static_cast<double>(Pending_->Worker.Total());
}

void THistoryShownRows::Reset() {
    // The store is empty: a filter still running applies at once, to nothing.
    ++Generation_;
    if (Pending_) {
        Filter_ = std::move(Pending_->Filter);
        Pending_.reset();
    }
    Snapshot_ = Store_.Snapshot();
    Matches_.clear();
    Offset_ = 0;
    ScannedTo_ = Snapshot_.FirstNumber();
    if (Changed)
        Changed();
}

void THistoryShownRows::Update(std::chrono::milliseconds budget) {
    const THistoryNumber first = Snapshot_.FirstNumber(), end = Snapshot_.EndNumber();
    const std::size_t matched = Matches_.size();
    Snapshot_ = Store_.Snapshot();
    Trim();
    if (Filtered()) {
        ScannedTo_ = std::max(ScannedTo_, Snapshot_.FirstNumber());
        if (ScannedTo_ < Snapshot_.EndNumber()) {
            // Rows that come faster than a text filter takes them wait for the next Update.
            const auto until = std::chrono::steady_clock::now() + budget;
            TFilterScan scan(Filter_, Snapshot_, ScannedTo_);
            while (!scan.Run(4096) && std::chrono::steady_clock::now() < until) {
            }
            const std::vector<THistoryNumber> &found = scan.Matches();
            Matches_.insert(Matches_.end(), found.begin(), found.end());
            ScannedTo_ = scan.Next();
        }
    }
    if (Changed &&
        (first != Snapshot_.FirstNumber() || end != Snapshot_.EndNumber() || matched != Matches_.size()))
        Changed();
}

void THistoryShownRows::Trim() {
    const auto begin = Matches_.begin() + static_cast<std::ptrdiff_t>(Offset_);
    Offset_ = static_cast<std::size_t>(std::lower_bound(begin, Matches_.end(), Snapshot_.FirstNumber()) -
                                       Matches_.begin());
    // Dropped numbers are let go of in bulk, not one chunk's worth at a time.
    if (Offset_ > 65536 && Offset_ > Matches_.size() / 2) {
        Matches_.erase(Matches_.begin(), Matches_.begin() + static_cast<std::ptrdiff_t>(Offset_));
        Offset_ = 0;
    }
}

std::uint64_t THistoryShownRows::Count() const {
    return Filtered() ? Matches_.size() - Offset_ : Snapshot_.Count();
}

THistoryNumber THistoryShownRows::NumberAt(std::uint64_t pos) const {
    return Filtered() ? Matches_[Offset_ + pos] : Snapshot_.FirstNumber() + pos;
}

std::uint64_t THistoryShownRows::PositionOf(THistoryNumber n) const {
    if (Filtered()) {
        const auto begin = Matches_.begin() + static_cast<std::ptrdiff_t>(Offset_);
        return static_cast<std::uint64_t>(std::lower_bound(begin, Matches_.end(), n) - begin);
    }
    return n <= Snapshot_.FirstNumber() ? 0 : std::min(n - Snapshot_.FirstNumber(), Snapshot_.Count());
}

std::uint64_t THistoryShownRows::PositionAtTime(std::uint64_t timeUs) const {
    return PositionOf(FirstRowAtOrAfter(Snapshot_, timeUs));
}

bool THistoryShownRows::Shows(THistoryNumber n) const {
    if (!Snapshot_.Contains(n))
        return false;
    if (!Filtered())
        return true;
    const std::uint64_t pos = PositionOf(n);
    return pos < Count() && NumberAt(pos) == n;
}
