// SPDX-License-Identifier: GPL-3.0-or-later
#include "CycleAccount.h"

bool TCycleAccount::Take(const TCycleInfo &cycle, const ICycleEvents *events, ICycleRing &ring) {
    // Every cycle, with messages or not, before anything else: a cycle that starts later than
    // the last one ended is one JACK ran without this callback, and its messages are gone.
    const std::uint32_t first = cycle.FirstFrame;
    bool jumped = false;
    if (!Counting_) {
        Counting_ = true; // the first cycle is the baseline
        CycleFrame_ = first;
    } else {
        // Unsigned differences: the counter's wrap after a day at 48 kHz is harmless.
        const std::uint32_t jump = first - (LastFirst_ + LastFrames_);
        CycleFrame_ += LastFrames_;
        if (jump != 0 && jump < 0x80000000u) {
            CycleFrame_ += jump;
            MissedFrames_ += jump;
            jumped = true;
        }
    }
    LastFirst_ = first;
    LastFrames_ = cycle.Frames;

    TCycleRecord r{};
    r.CycleFrame = CycleFrame_;
    r.Rate = cycle.Rate;
    r.Period = cycle.Frames;
    r.CycleUs = cycle.CycleUs;
    bool wrote = false;
    // A loss is told before the messages that follow it, as soon as the ring has room.
    if (MissedFrames_ || Dropped_) {
        r.Frame = r.CycleFrame;
        r.MissedFrames = MissedFrames_;
        r.Dropped = Dropped_;
        if (ring.WriteSpace() >= sizeof r) {
            ring.Write(&r, sizeof r);
            MissedFrames_ = Dropped_ = 0;
            wrote = true;
        }
        r.MissedFrames = r.Dropped = 0;
    }
    if (!events)
        return wrote;
    const std::uint32_t count = events->Count();
    // Right after missed cycles JACK may run the callback once more at once, before the
    // sender's next cycle, so it reads the sender's buffer a second time: the same events
    // at the same frames are not taken twice then.
    const std::uint64_t digest = jumped || AfterJump_ ? Digest(*events, count) : 0;
    const bool again = AfterJump_ && count > 0 && count == LastCount_ && digest == LastDigest_;
    AfterJump_ = jumped;
    LastCount_ = count;
    LastDigest_ = digest;
    for (std::uint32_t i = 0; i < (again ? 0 : count); ++i) {
        ICycleEvents::TEvent e;
        if (!events->Get(i, e) || e.Size == 0)
            continue;
        r.Frame = r.CycleFrame + e.Offset;
        r.Size = static_cast<std::uint32_t>(e.Size);
        // The loss is told first, so the ring must hold both.
        if (Dropped_ || MissedFrames_ || ring.WriteSpace() < sizeof r + e.Size) {
            ++Lost_; // the reader fell behind, or a message larger than the ring
            ++Dropped_;
            continue;
        }
        ring.Write(&r, sizeof r);
        ring.Write(e.Bytes, e.Size);
        wrote = true;
    }
    return wrote;
}

std::uint64_t TCycleAccount::Digest(const ICycleEvents &events, std::uint32_t count) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (std::uint32_t i = 0; i < count; ++i) {
        ICycleEvents::TEvent e;
        if (!events.Get(i, e))
            continue;
        for (int k = 0; k < 4; ++k)
            mix(static_cast<std::uint8_t>(e.Offset >> (8 * k)));
        for (std::size_t k = 0; k < e.Size; ++k)
            mix(e.Bytes[k]);
        mix(0xFF);
    }
    return h;
}
