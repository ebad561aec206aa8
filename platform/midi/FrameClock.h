// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mapping of JACK's frames onto the steady clock. Each message is stamped by its frame: frames
// since an anchor over the sample rate. The anchor sits on the steady clock and follows JACK's
// estimate of the cycle times slowly (at most 0.1 % of the time elapsed), so one input's times
// never step back, and gaps between messages are exact to the frame, also across a late cycle
// (whose estimates are ignored: only an error two cycles in a row agree on moves the anchor). When
// JACK's time runs ahead of the frames by more than a period (a driver that fell behind), the
// anchor steps forward to it. On its own so it can be tested without a server.

#include <cstdint>

class TFrameClock {
public:
    // The time of frame `frame` of a cycle starting at cycleFrame, which JACK estimates to start
    // at cycleNs on the steady clock. Cycles come in order; a change of rate or period anchors
    // anew, forward only.
    std::int64_t Stamp(std::uint64_t frame, std::uint64_t cycleFrame, std::int64_t cycleNs,
                       std::uint32_t rate, std::uint32_t period);
    // Frames as nanoseconds at the rate of the last stamp.
    std::int64_t FramesToNs(std::uint64_t frames, std::uint32_t rate) const;

private:
    bool Anchored_ = false;
    std::uint64_t AnchorFrame_ = 0;
    std::int64_t AnchorNs_ = 0;
    std::uint32_t Rate_ = 0, Period_ = 0;
    std::int64_t LastNs_ = 0;
    std::int64_t LastError_ = 0; // JACK's estimate less the anchor's, at the last cycle
};
