// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureMerge.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr std::uint64_t kHoldUs = 3'000'000; // how long an event waits for the other input at most
} // namespace

void TCaptureMerge::Clear() {
    for (int i = 0; i < 2; ++i) {
        Held_[i].clear();
        Watermark_[i] = 0;
        Late_[i] = false;
    }
    NewestUs_ = 0;
    LastUs_ = 0;
    Seq_ = 0;
}

void TCaptureMerge::Add(int sourceIndex, std::uint64_t us, const TMyMidiEvent &e) {
    Held_[sourceIndex].push_back(THeld{sourceIndex, us, Seq_++, e});
    Watermark_[sourceIndex] = std::max(Watermark_[sourceIndex], us);
    NewestUs_ = std::max(NewestUs_, us);
}

void TCaptureMerge::SetDrainedUpTo(int sourceIndex, std::uint64_t us) {
    if (sourceIndex != 0 && sourceIndex != 1)
        throw std::invalid_argument("source index must be 0 or 1");
    Watermark_[sourceIndex] = std::max(Watermark_[sourceIndex], us);
}

void TCaptureMerge::Release(std::uint64_t nowUs, bool all, const TWrite &write) {
    const std::uint64_t heldUpTo = nowUs > kHoldUs ? nowUs - kHoldUs : 0;
    for (;;) {
        const bool some[2] = {!Held_[0].empty(), !Held_[1].empty()};
        if (!some[0] && !some[1])
            return;
        // The earlier head; on equal times the one taken first.
        int s = some[1] ? 1 : 0;
        if (some[0] && some[1]) {
            const THeld &a = Held_[0].front(), &b = Held_[1].front();
            s = a.Us != b.Us ? (a.Us < b.Us ? 0 : 1) : (a.Seq < b.Seq ? 0 : 1);
        }
        const THeld &h = Held_[s].front();
        // Safe when the other input holds a later event (its own come in order) or has told that
        // nothing earlier can come; otherwise it waits, but not for ever.
        const int o = 1 - s;
        if (!all && !some[o] && h.Us > Watermark_[o] && h.Us > heldUpTo)
            return;
        // Behind what is released already: released in its input's order at the time released,
        // and marked, never moved silently.
        if (h.Us < LastUs_) {
            if (!Late_[s])
                write(s, LastUs_, TMyMidiEvent::Gap(TGapKind::Late, 0, LastUs_ - h.Us));
            Late_[s] = true;
        } else {
            Late_[s] = false;
        }
        write(h.Source, h.Us, h.Event);
        LastUs_ = std::max(LastUs_, h.Us);
        Held_[s].pop_front();
    }
}
