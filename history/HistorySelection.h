// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows selected in the History table, by row number: ranges that stay put while rows come,
// go and a filter changes what is shown. The current row and the anchor of a Shift range are kept
// beside them.

#include "HistoryRow.h"

#include <vector>

class THistorySelection {
public:
    struct TRange {
        THistoryNumber From, To; // [From, To)
    };

    THistoryNumber Current = 0; // 0: none
    THistoryNumber Anchor = 0;

    void Clear();
    // n alone, current and anchor.
    void SelectOnly(THistoryNumber n);
    // From the anchor to n, n current.
    void ExtendTo(THistoryNumber n);
    // n in or out, current and anchor.
    void Toggle(THistoryNumber n);
    void SelectRange(THistoryNumber from, THistoryNumber to);

    bool Contains(THistoryNumber n) const;
    bool Empty() const { return Ranges_.empty(); }
    const std::vector<TRange> &Ranges() const { return Ranges_; }

private:
    void Add(TRange r);
    std::vector<TRange> Ranges_; // ascending, disjoint, never touching
};
