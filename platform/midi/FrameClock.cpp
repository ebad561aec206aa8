// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameClock.h"

#include <algorithm>
#include <cstdlib>

std::int64_t TFrameClock::FramesToNs(std::uint64_t frames, std::uint32_t rate) const {
    if (rate == 0)
        return 0;
    return static_cast<std::int64_t>(static_cast<unsigned __int128>(frames) * 1'000'000'000u / rate);
}

std::int64_t TFrameClock::Stamp(std::uint64_t frame, std::uint64_t cycleFrame, std::int64_t cycleNs,
                                std::uint32_t rate, std::uint32_t period) {
    if (!Anchored_ || rate != Rate_ || period != Period_) {
        // Anchored anew on JACK's time of this cycle, but never behind where the old anchor
        // would put it.
        std::int64_t at = cycleNs;
        if (Anchored_ && cycleFrame >= AnchorFrame_)
            at = std::max(at, AnchorNs_ + FramesToNs(cycleFrame - AnchorFrame_, Rate_));
        Anchored_ = true;
        AnchorFrame_ = cycleFrame;
        AnchorNs_ = at;
        Rate_ = rate;
        Period_ = period;
        LastError_ = 0;
    } else if (cycleFrame > AnchorFrame_) {
        // JACK's estimate of a cycle's start jumps after a late cycle; followed by at most 0.1 % of
        // the time elapsed, the anchor moves on smoothly and always forward.
        // A single estimate out of line (the late cycle, the one moved back after it) changes
        // nothing: only an error that two estimates in a row agree on, by the smaller of the two.
        const std::int64_t elapsed = FramesToNs(cycleFrame - AnchorFrame_, Rate_);
        const std::int64_t predicted = AnchorNs_ + elapsed;
        const std::int64_t error = cycleNs - predicted;
        std::int64_t agreed = 0;
        if ((error > 0 && LastError_ > 0) || (error < 0 && LastError_ < 0))
            agreed = std::abs(error) < std::abs(LastError_) ? error : LastError_;
        LastError_ = error;
        const std::int64_t most = elapsed / 1000;
        if (agreed > FramesToNs(Period_, Rate_))
            // JACK's time ran on by more than a period without its frames (a driver that fell
            // behind and counts anew): followed at once, forward, so times stay within a period.
            AnchorNs_ = predicted + agreed;
        else
            AnchorNs_ = predicted + std::clamp(agreed, -most, most);
        AnchorFrame_ = cycleFrame;
    }
    std::int64_t ns = AnchorNs_;
    if (frame >= AnchorFrame_)
        ns += FramesToNs(frame - AnchorFrame_, Rate_);
    else
        ns -= FramesToNs(AnchorFrame_ - frame, Rate_);
    LastNs_ = std::max(LastNs_, ns); // never back, whatever JACK's estimates did
    return LastNs_;
}
