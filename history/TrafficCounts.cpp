// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficCounts.h"

#include <algorithm>

void TTrafficCounts::Widen() {
    const std::size_t half = (Gaps_.size() + 1) / 2;
    for (std::vector<std::uint32_t> &c : Counts_) {
        for (std::size_t i = 0; i < half; ++i)
            c[i] = c[2 * i] + (2 * i + 1 < c.size() ? c[2 * i + 1] : 0);
        c.resize(half);
    }
    for (std::size_t i = 0; i < half; ++i)
        Gaps_[i] =
            static_cast<std::uint8_t>(Gaps_[2 * i] | (2 * i + 1 < Gaps_.size() ? Gaps_[2 * i + 1] : 0));
    Gaps_.resize(half);
    BinUs_ *= 2;
    ++Shift_;
}

void TTrafficCounts::Reach(std::size_t bins) {
    if (bins <= Gaps_.size())
        return;
    Counts_[0].resize(bins, 0);
    Counts_[1].resize(bins, 0);
    Gaps_.resize(bins, 0);
}

std::size_t TTrafficCounts::BinOf(std::uint64_t timeUs) {
    // Bins are kFirstBinUs doubled Shift_ times: a division by a constant and a shift per message.
    const std::uint64_t ms = (timeUs > OriginUs_ ? timeUs - OriginUs_ : 0) / kFirstBinUs;
    while ((ms >> Shift_) >= kMaxBins)
        Widen();
    const auto bin = static_cast<std::size_t>(ms >> Shift_);
    Reach(bin + 1);
    return bin;
}

void TTrafficCounts::Add(std::uint8_t sourceIndex, std::uint64_t timeUs) {
    sourceIndex &= 1;
    ++Counts_[sourceIndex][BinOf(timeUs)];
    ++Total_[sourceIndex];
}

void TTrafficCounts::AddGap(std::uint8_t sourceIndex, std::uint64_t timeUs, std::uint64_t spanUs) {
    const std::uint8_t bit = (sourceIndex & 1) ? kGapNm : kGapPc;
    const std::size_t last = BinOf(timeUs);
    const std::size_t first = BinOf(timeUs > spanUs ? timeUs - spanUs : 0);
    for (std::size_t b = first; b <= last; ++b)
        Gaps_[b] |= bit;
}

void TTrafficCounts::Append(const TTrafficCounts &later) {
    if (later.Gaps_.empty())
        return;
    // Both at the wider of the two bin widths; the later part's bins are widened in a copy.
    while (BinUs_ < later.BinUs_)
        Widen();
    TTrafficCounts widened;
    const TTrafficCounts *from = &later;
    if (later.BinUs_ < BinUs_) {
        widened = later;
        while (widened.BinUs_ < BinUs_)
            widened.Widen();
        from = &widened;
    }
    Reach(from->Gaps_.size());
    for (std::size_t b = 0; b < from->Gaps_.size(); ++b) {
        Counts_[0][b] += from->Counts_[0][b];
        Counts_[1][b] += from->Counts_[1][b];
        Gaps_[b] |= from->Gaps_[b];
    }
    Total_[0] += later.Total_[0];
    Total_[1] += later.Total_[1];
    // Both parts fit kMaxBins at this width, so their union does too.
}

std::uint64_t TTrafficCounts::FactorFor(std::uint64_t spanUs, std::uint64_t most) const {
    most = std::max<std::uint64_t>(most, 1);
    std::uint64_t factor = 1;
    while (spanUs > most * factor * BinUs_)
        factor *= 2;
    return factor;
}

std::vector<double> TTrafficCounts::Rates(std::uint8_t sourceIndex, std::uint64_t factor) const {
    factor = std::max<std::uint64_t>(factor, 1);
    const std::vector<std::uint32_t> &counts = Counts_[sourceIndex & 1];
    std::vector<double> out((counts.size() + factor - 1) / factor, 0.0);
    for (std::size_t b = 0; b < counts.size(); ++b)
        out[b / factor] += counts[b];
    const double seconds = static_cast<double>(factor * BinUs_) / 1e6;
    for (double &v : out)
        v /= seconds;
    return out;
}

std::vector<bool> TTrafficCounts::Gaps(std::uint64_t factor) const {
    factor = std::max<std::uint64_t>(factor, 1);
    std::vector<bool> out((Gaps_.size() + factor - 1) / factor, false);
    for (std::size_t b = 0; b < Gaps_.size(); ++b)
        if (Gaps_[b])
            out[b / factor] = true;
    return out;
}

// A row's place in time: a late row (its time goes back) stands where it was stored, at the time
// of the row before it, so that the times searched never go back.
static std::uint64_t PlaceTime(const THistorySnapshot &snapshot, THistoryNumber n) {
    THistoryRow row = snapshot.Row(n);
    while (row.Late && n > snapshot.FirstNumber())
        row = snapshot.Row(--n);
    return row.Late ? 0 : row.TimeUs;
}

THistoryNumber FirstRowAtOrAfter(const THistorySnapshot &snapshot, std::uint64_t timeUs) {
    THistoryNumber lo = snapshot.FirstNumber(), hi = snapshot.EndNumber();
    while (lo < hi) {
        const THistoryNumber mid = lo + (hi - lo) / 2;
        if (PlaceTime(snapshot, mid) < timeUs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
