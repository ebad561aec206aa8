// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameClock.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Pieces kept for readers that come later: twenty seconds of cycles with messages at 5.3 ms.
constexpr std::size_t kPieces = 4096;
} // namespace

std::int64_t TFrameClock::FramesToNs(std::int64_t frames, std::uint32_t rate) {
    if (rate == 0)
        return 0;
    const __int128 ns = static_cast<__int128>(frames) * 1'000'000'000 / rate;
    return static_cast<std::int64_t>(ns);
}

std::int64_t TFrameClock::Unwrapped(std::uint32_t frame) const {
    const std::int64_t last = Pieces_.back().Frame;
    return last + static_cast<std::int32_t>(frame - static_cast<std::uint32_t>(last));
}

void TFrameClock::Anchor(const TCycleEstimate &cycle) {
    // JACK's estimate, unless it puts the cycle's start after its callback began (an estimate
    // thrown ahead by a late cycle): then the callback's start. A lagging estimate is moved forward
    // by the ones that follow.
    const std::int64_t periodNs = FramesToNs(cycle.Period, cycle.Rate);
    std::int64_t at =
        cycle.Known && cycle.EntryNs - cycle.StartNs >= -periodNs / 2 ? cycle.StartNs : cycle.EntryNs;
    std::int64_t frame = cycle.First;
    if (!Pieces_.empty()) {
        // Forward only: never behind where the old mapping puts this cycle.
        frame = Unwrapped(cycle.First);
        const TPiece &last = Pieces_.back();
        at = std::max(at, last.Ns + FramesToNs(std::max<std::int64_t>(frame - last.Frame, 0), Rate_));
    }
    Pieces_.clear();
    Pieces_.push_back({frame, at});
    Rate_ = cycle.Rate;
    Period_ = cycle.Period;
    LastError_ = 0;
}

void TFrameClock::Extend(std::int64_t frame, const TCycleEstimate &cycle) {
    const TPiece last = Pieces_.back();
    const std::int64_t elapsed = FramesToNs(frame - last.Frame, Rate_);
    const std::int64_t predicted = last.Ns + elapsed;
    const std::int64_t periodNs = FramesToNs(Period_, Rate_);
    // An estimate that puts the cycle's start after its callback began is thrown ahead by a late
    // cycle. One that lags (the callback began late, or JACK's estimates lag after a stall) only
    // moves the mapping when the next one agrees.
    const bool consistent = cycle.Known && cycle.EntryNs - cycle.StartNs >= -periodNs / 2;
    std::int64_t agreed = 0;
    if (consistent) {
        const std::int64_t error = cycle.StartNs - predicted;
        LargestError_ = std::max(LargestError_, std::abs(error));
        if ((error > 0 && LastError_ > 0) || (error < 0 && LastError_ < 0))
            agreed = std::abs(error) < std::abs(LastError_) ? error : LastError_;
        LastError_ = error;
    } else {
        LastError_ = 0;
    }
    std::int64_t step;
    if (agreed > periodNs / 2)
        step = agreed; // JACK's time ran on without its frames: followed at once, forward
    else
        step = std::clamp(agreed, -std::min(elapsed / 1000, FramesToNs(1, Rate_) / 2), elapsed / 1000);
    Pieces_.push_back({frame, predicted + step});
    if (Pieces_.size() > kPieces)
        Pieces_.pop_front();
}

std::int64_t TFrameClock::Stamp(std::uint32_t frame, const TCycleEstimate &cycle) {
    if (Pieces_.empty() || cycle.Rate != Rate_ || cycle.Period != Period_)
        Anchor(cycle);
    else if (const std::int64_t first = Unwrapped(cycle.First); first > Pieces_.back().Frame)
        Extend(first, cycle);
    const std::int64_t at = Unwrapped(frame);
    // The last piece that begins at or before the frame; an older frame than all takes the first.
    auto piece = std::upper_bound(Pieces_.begin(), Pieces_.end(), at,
                                  [](std::int64_t f, const TPiece &p) { return f < p.Frame; });
    if (piece != Pieces_.begin())
        --piece;
    return piece->Ns + FramesToNs(at - piece->Frame, Rate_);
}
