// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The traffic of a session over time: how many messages each source sent in each bin of time, and
// which bins hold a gap (a loss the intake marked). The bins start at 1 ms and double in width
// whenever the session outgrows kMaxBins of them, so a session of any length takes a few tens of
// kilobytes and one of half a second is still seen to the millisecond.

#include "HistoryStore.h"

#include <cstdint>
#include <vector>

class TTrafficCounts {
public:
    static constexpr std::size_t kMaxBins = 4096;
    static constexpr std::uint64_t kFirstBinUs = 1000;
    // Bits of GapBins(): a gap of that source touches the bin.
    static constexpr std::uint8_t kGapPc = 1, kGapNm = 2;

    // originUs: where the first bin starts (the session's first message); earlier times count in it.
    explicit TTrafficCounts(std::uint64_t originUs = 0) : OriginUs_(originUs) {}

    // A message of the source (1 nm, 0 pc) at timeUs.
    void Add(std::uint8_t sourceIndex, std::uint64_t timeUs);
    // A gap row at timeUs, marking the time it spans before it.
    void AddGap(std::uint8_t sourceIndex, std::uint64_t timeUs, std::uint64_t spanUs);
    // Adds the counts of a later part of the same session (the same origin).
    void Append(const TTrafficCounts &later);

    std::uint64_t OriginUs() const { return OriginUs_; }
    std::uint64_t BinUs() const { return BinUs_; }
    // Bins from the origin up to the last one anything was counted in.
    std::size_t BinCount() const { return Gaps_.size(); }
    std::uint32_t Count(std::uint8_t sourceIndex, std::size_t bin) const {
        return Counts_[sourceIndex & 1][bin];
    }
    std::uint8_t GapBits(std::size_t bin) const { return Gaps_[bin]; }
    std::uint64_t Messages(std::uint8_t sourceIndex) const { return Total_[sourceIndex & 1]; }

    // The counts drawn in bins of factor bins each (a power of two): the fewest bins of which at
    // most `most` cover spanUs.
    std::uint64_t FactorFor(std::uint64_t spanUs, std::uint64_t most) const;
    // Messages per second of a source in each bin of factor bins from the origin: its count over
    // the bin's whole width, also for the bin the session ends in, which over the part it covers
    // would read a message or two before the end as a burst.
    std::vector<double> Rates(std::uint8_t sourceIndex, std::uint64_t factor) const;
    // Whether a gap touches each bin of factor bins.
    std::vector<bool> Gaps(std::uint64_t factor) const;

private:
    // The bin of timeUs, widening the bins until it fits.
    std::size_t BinOf(std::uint64_t timeUs);
    void Widen();
    void Reach(std::size_t bins);

    std::uint64_t OriginUs_;
    std::uint64_t BinUs_ = kFirstBinUs;
    unsigned Shift_ = 0; // BinUs_ is kFirstBinUs << Shift_
    std::vector<std::uint32_t> Counts_[2];
    std::vector<std::uint8_t> Gaps_;
    std::uint64_t Total_[2] = {0, 0};
};

// The first row of the snapshot at timeUs or later, taking the rows' times as ascending (an opened
// capture's are; live rows are, but for late ones, which count at the time of the row before
// them): where a click on the traffic plot and Find's time take the table. The
// snapshot's end when every row is earlier.
THistoryNumber FirstRowAtOrAfter(const THistorySnapshot &snapshot, std::uint64_t timeUs);
