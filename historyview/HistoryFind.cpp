// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryFind.h"

#include "HistoryShownRows.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

THistoryFind::THistoryFind(const THistoryShownRows &rows, const THistoryStore &store, QObject *parent)
    : QObject(parent), Rows_(rows), Store_(store), Timer_(new QTimer(this)) {
    Timer_->setInterval(0);
    connect(Timer_, &QTimer::timeout, this, [this] { Slice(); });
}

bool THistoryFind::Start(const std::string &text, THistoryNumber from, bool backwards, TFilterError &error) {
    Cancel();
    const std::uint64_t count = Rows_.Count();
    if (std::int64_t us = 0; ParseFindTime(text, us)) {
        // The first shown row at that time or later (the last when none is).
        const std::uint64_t lo = Rows_.PositionAtTime(Store_.FirstTimeUs() + static_cast<std::uint64_t>(us));
        if (count == 0)
            End(0, TFoundHow::Straight);
        else
            End(Rows_.NumberAt(std::min(lo, count - 1)), lo < count ? TFoundHow::Straight : TFoundHow::AfterTheEnd);
        return true;
    }
    TDisplayFilter filter;
    const TFilterParse parsed = filter.Parse(text);
    if (!parsed.Ok) {
        error = parsed.Error;
        return false;
    }
    Filter_ = std::move(filter);
    Backwards_ = backwards;
    if (count == 0) {
        End(0, TFoundHow::Straight);
        return true;
    }
    // The search starts next to from and looks at every shown row once, from itself last.
    const bool shown = from && Rows_.Shows(from);
    const std::uint64_t at = shown ? Rows_.PositionOf(from) : backwards ? 0 : count - 1;
    const std::uint64_t start = backwards ? (at == 0 ? count - 1 : at - 1) : (at + 1 == count ? 0 : at + 1);
    Wrapped_ = shown && (backwards ? at == 0 : at + 1 == count);
    Next_ = Rows_.NumberAt(start);
    Checked_ = 0;
    Total_ = count;
    Slice();
    if (Searching())
        Timer_->start();
    return true;
}

void THistoryFind::Cancel() {
    Timer_->stop();
    Total_ = 0;
}

double THistoryFind::Progress() const {
    return Total_ ? static_cast<double>(Checked_) / static_cast<double>(Total_) : 1.0;
}

void THistoryFind::Slice() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    const THistorySnapshot &s = Rows_.Snapshot();
    // The shown rows may change between slices (new rows, dropped ones): the place is a row number.
    std::uint64_t count = Rows_.Count();
    for (int n = 0; Checked_ < Total_ && count > 0; ++n) {
        std::uint64_t pos;
        if (Backwards_) {
            pos = Rows_.PositionOf(Next_ + 1);
            if (pos == 0) { // before the first: on from the end
                pos = count;
                Wrapped_ = true;
            }
            --pos;
        } else {
            pos = Rows_.PositionOf(Next_);
            if (pos >= count) { // past the last: on from the start
                pos = 0;
                Wrapped_ = true;
            }
        }
        const THistoryNumber number = Rows_.NumberAt(pos);
        ++Checked_;
        const THistoryRow row = s.Row(number);
        if (FindMatches(Filter_, row.View, Texts_)) {
            End(number, Wrapped_ ? TFoundHow::Wrapped : TFoundHow::Straight);
            return;
        }
        Next_ = Backwards_ ? number - 1 : number + 1;
        if ((n & 255) == 255 && std::chrono::steady_clock::now() >= until)
            return; // on at the next slice
    }
    End(0, TFoundHow::Straight);
}

void THistoryFind::End(THistoryNumber found, TFoundHow how) {
    Cancel();
    if (Found)
        Found(found, how);
}
