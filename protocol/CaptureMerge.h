// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two inputs of a capture merged by time for its one recording track. The inputs are taken in
// turns, and one may be taken long after the other, so an event is held until the other input has a
// later one or has told (SetDrainedUpTo) that nothing earlier can come, and at most 3 s. An event
// that still comes behind one released already is released in its input's order, at the time
// released, after a marked gap ("gap: nm event recorded 12.5 ms late").

#include "MidiEvent.h"

#include <cstdint>
#include <deque>
#include <functional>

class TCaptureMerge {
public:
    // Receives the events in the merged order; us may be behind the last one only for a late
    // event, which then goes at the time of the last one.
    using TWrite = std::function<void(int source, std::uint64_t us, const TMyMidiEvent &e)>;

    void Clear();
    // sourceIndex 1 = nm, 0 = pc; each input's times do not decrease.
    void Add(int sourceIndex, std::uint64_t us, const TMyMidiEvent &e);
    // The input will bring nothing earlier than us: its queue was found empty.
    void SetDrainedUpTo(int sourceIndex, std::uint64_t us);
    // Hands write the held events that may go (all: every one), merged by time; nowUs is the
    // recording's time now, past which nothing is held longer than 3 s.
    void Release(std::uint64_t nowUs, bool all, const TWrite &write);
    // The latest time an event was added with.
    std::uint64_t NewestUs() const { return NewestUs_; }

private:
    struct THeld {
        int Source;
        std::uint64_t Us;
        std::uint64_t Seq; // order taken, across both inputs
        TMyMidiEvent Event;
    };
    std::deque<THeld> Held_[2];       // per input, in the order taken
    std::uint64_t Watermark_[2] = {}; // per input: nothing earlier can come
    bool Late_[2] = {};               // the input's last event released was late (marked)
    std::uint64_t NewestUs_ = 0;
    std::uint64_t LastUs_ = 0; // the latest time released
    std::uint64_t Seq_ = 0;
};
