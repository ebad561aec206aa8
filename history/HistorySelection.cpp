// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySelection.h"

#include <algorithm>

// Keeps the selection as sorted half-open ranges that neither overlap nor touch, so a row is found
// by binary search. Replacing calls rebuild the list, while Toggle splits a range or merges a row
// in through Add. Row numbers start at 1, which leaves 0 free for no current row or anchor.
void THistorySelection::Clear() {
    Ranges_.clear();
    Current = Anchor = 0;
}

void THistorySelection::SelectOnly(THistoryNumber n) {
    Ranges_.assign(1, {n, n + 1});
    Current = Anchor = n;
}

void THistorySelection::ExtendTo(THistoryNumber n) {
    if (Anchor == 0)
        Anchor = n;
    // Works in both directions: anchor 8 and n 5 select [5, 9). The anchor stays, so the next
    // extension pivots on the same row.
    Ranges_.assign(1, {std::min(Anchor, n), std::max(Anchor, n) + 1});
    Current = n;
}

void THistorySelection::SelectRange(THistoryNumber from, THistoryNumber to) {
    Ranges_.clear();
    // An empty or reversed range leaves nothing selected; Current and Anchor are kept.
    if (from < to)
        Ranges_.push_back({from, to});
}

bool THistorySelection::Contains(THistoryNumber n) const {
    const auto it = std::upper_bound(Ranges_.begin(), Ranges_.end(), n,
                                     [](THistoryNumber v, const TRange &r) { return v < r.From; });
    // Only the last range starting at or before n can hold it.
    return it != Ranges_.begin() && n < std::prev(it)->To;
}

void THistorySelection::Toggle(THistoryNumber n) {
    Current = Anchor = n;
    const auto it = std::upper_bound(Ranges_.begin(), Ranges_.end(), n,
                                     [](THistoryNumber v, const TRange &r) { return v < r.From; });
    if (it != Ranges_.begin() && n < std::prev(it)->To) {
        // Out: the range around it splits in two (either may be empty).
        const auto at = std::prev(it);
        const TRange after{n + 1, at->To};
        at->To = n;
        const auto next = after.From < after.To ? Ranges_.insert(std::next(at), after) : std::next(at);
        if (at->From >= at->To)
            Ranges_.erase(std::prev(next));
        return;
    }
    Add({n, n + 1});
}

void THistorySelection::Add(TRange r) {
    auto it = std::lower_bound(Ranges_.begin(), Ranges_.end(), r.From,
                               [](const TRange &x, THistoryNumber v) { return x.To < v; });
    // it is the first range that ends at or after r starts: merge every range that touches r.
    auto end = it;
    // Using <= also joins neighbours: adding [5, 6) between [3, 5) and [6, 8) leaves [3, 8).
    while (end != Ranges_.end() && end->From <= r.To) {
        r.From = std::min(r.From, end->From);
        r.To = std::max(r.To, end->To);
        ++end;
    }
    it = Ranges_.erase(it, end);
    Ranges_.insert(it, r);
}
