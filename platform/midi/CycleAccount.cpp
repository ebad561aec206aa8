// SPDX-License-Identifier: GPL-3.0-or-later
#include "CycleAccount.h"

#include <algorithm>

namespace {
// One jump's verdict joined to a loss still untold: one record tells both, so the worse one wins.
TJump Joined(TJump told, TJump added) {
    if (told == TJump::None || told == added)
        return added;
    if (told == TJump::Missed || added == TJump::Missed)
        return TJump::Missed;
    return TJump::MayHave;
}
} // namespace

TCycleRecord TCycleAccount::RecordOf(const TCycleInfo &cycle) const {
    TCycleRecord r{};
    r.TimesKnown = cycle.TimesKnown;
    r.First = cycle.FirstFrame;
    r.Rate = cycle.Rate;
    r.Period = cycle.Frames;
    r.CycleUs = cycle.CycleUs;
    r.EntryUs = cycle.EntryUs;
    return r;
}

bool TCycleAccount::Follow(const TCycleInfo &cycle) {
    const bool same = Counting_ && cycle.FirstFrame == LastFirst_;
    // A jump told as pending at an earlier cycle is decided by this one: JACK ran the callback
    // again for the same cycle only when a wake-up of the cycles it missed was left over.
    if (VerdictDecides_) {
        VerdictDecides_ = false;
        VerdictDue_ = true;
        VerdictMissed_ = same;
    }
    if (Jump_ == TJump::Pending)
        Jump_ = same ? TJump::Missed : TJump::Skipped; // its loss is still untold: no verdict needed
    const std::int64_t periodUs = cycle.Rate ? std::int64_t{cycle.Frames} * 1'000'000 / cycle.Rate : 0;
    const std::int64_t late = static_cast<std::int64_t>(cycle.EntryUs - cycle.CycleUs);
    if (same)
        return true;
    if (Counting_) {
        // Unsigned differences: the counter's wrap after a day at 48 kHz is harmless.
        const std::uint32_t jump = cycle.FirstFrame - (LastFirst_ + LastFrames_);
        if (jump != 0 && jump < 0x80000000u) {
            TJump kind = RerunTells_ ? TJump::Pending : TJump::MayHave;
            if (static_cast<std::int64_t>(LastEndUs_ - LastEntryUs_) > periodUs)
                kind = TJump::Missed; // the last callback ran on for longer than a period
            else if (!cycle.TimesKnown)
                kind = TJump::MayHave;
            else if (late < -periodUs / 2)
                kind = TJump::Missed; // began before the cycle it reads: held up inside
            Jump_ = Joined(MissedFrames_ ? Jump_ : TJump::None, kind);
            MissedFrames_ += jump;
        }
    }
    Counting_ = true;
    LastFirst_ = cycle.FirstFrame;
    LastFrames_ = cycle.Frames;
    TakenCount_ = 0;
    TakenDigest_ = 0;
    return false;
}

bool TCycleAccount::TellOwed(const TCycleInfo &cycle, ICycleRing &ring, bool &wrote) {
    TCycleRecord r = RecordOf(cycle);
    if (VerdictDue_) {
        if (ring.WriteSpace() < sizeof r)
            return false;
        r.Kind = TCycleRecord::Verdict;
        r.Jump = VerdictMissed_ ? TJump::Missed : TJump::Skipped;
        ring.Write(&r, sizeof r);
        VerdictDue_ = false;
        wrote = true;
    }
    if (MissedFrames_ || Dropped_) {
        if (ring.WriteSpace() < sizeof r)
            return false;
        r.Kind = TCycleRecord::Loss;
        r.Jump = MissedFrames_ ? Jump_ : TJump::None;
        r.MissedFrames = MissedFrames_;
        r.Dropped = Dropped_;
        ring.Write(&r, sizeof r);
        VerdictDecides_ = r.Jump == TJump::Pending;
        MissedFrames_ = Dropped_ = 0;
        Jump_ = TJump::None;
        wrote = true;
    }
    return true;
}

bool TCycleAccount::Take(const TCycleInfo &cycle, const ICycleEvents &events, ICycleRing &ring) {
    const bool same = Follow(cycle);
    LastEntryUs_ = cycle.EntryUs;
    bool wrote = false;
    // A loss is told before the messages that follow it; nothing is taken past an untold one.
    const bool clear = TellOwed(cycle, ring, wrote);
    const std::uint32_t count = events.Count();
    std::uint32_t from = 0;
    // The same cycle again: what was taken then is still at the front of the buffer, unless the
    // buffer was written anew.
    if (same && TakenCount_ <= count && Digest(events, TakenCount_) == TakenDigest_)
        from = TakenCount_;
    TCycleRecord r = RecordOf(cycle);
    r.Kind = TCycleRecord::Message;
    for (std::uint32_t i = from; i < count; ++i) {
        ICycleEvents::TEvent e;
        if (!events.Get(i, e) || e.Size == 0)
            continue;
        r.Offset = e.Offset;
        r.Size = static_cast<std::uint32_t>(e.Size);
        if (!clear || Dropped_ || ring.WriteSpace() < sizeof r + e.Size) {
            ++Lost_; // the reader fell behind, or a message larger than the ring
            ++Dropped_;
            continue;
        }
        ring.Write(&r, sizeof r);
        ring.Write(e.Bytes, e.Size);
        wrote = true;
    }
    TakenCount_ = count;
    TakenDigest_ = Digest(events, count);
    return wrote;
}

bool TCycleAccount::Idle(const TCycleInfo &cycle, ICycleRing &ring) {
    Follow(cycle);
    LastEntryUs_ = cycle.EntryUs;
    bool wrote = false;
    TellOwed(cycle, ring, wrote);
    Counting_ = false; // the next cycle taken is the baseline: a stop is no jump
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
