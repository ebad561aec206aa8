// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mapping of JACK's frames onto the steady clock, one for every input on a server: the same
// frame is the same time on each of them, whichever input stamps it first.
//
// Each message is stamped by its frame: frames since an anchor over the sample rate. The mapping
// is a chain of pieces, one begun at each cycle the first stamp of which reaches it; a frame is
// stamped by the piece it lies in, so a reader that comes later with an older frame gets the time
// the other one got. Each piece follows JACK's estimate of its cycle's start slowly (at most 0.1 %
// of the time since the last piece, and back by at most half a frame), so times never step back
// and gaps between messages stay exact to the frame.
//
// An estimate is used only when it is consistent with its callback: one that puts the cycle's
// start more than half a period after the callback began is thrown ahead by a late cycle and is
// passed over (anchored on, it would put every later time ahead, to be worked off only slowly).
// Of the consistent ones only an error that two in a row agree on (by the smaller of the two)
// moves the mapping, so a single late wake-up taken as a cycle's start, or an estimate moved back
// after it, changes nothing; an error more than half a period ahead (a driver that fell behind, a
// server that stalled without counting frames, JACK's estimates catching up after it) moves it
// forward at once. The first anchor is JACK's estimate of the first cycle, or when that is thrown
// ahead, the moment its callback began.

#include <cstdint>
#include <deque>

// One cycle as a reader of the ring saw it.
struct TCycleEstimate {
    std::uint32_t First = 0; // the cycle's first frame: JACK's counter, which wraps
    std::uint32_t Rate = 0, Period = 0;
    bool Known = true;        // JACK told its times
    std::int64_t StartNs = 0; // JACK's estimate of the cycle's start, on the steady clock
    std::int64_t EntryNs = 0; // when the callback began, on the steady clock
};

class TFrameClock {
public:
    // The time of a frame (JACK's counter) of the cycle, or near it (a loss before it). A change of
    // rate or period anchors anew, forward only.
    std::int64_t Stamp(std::uint32_t frame, const TCycleEstimate &cycle);
    static std::int64_t FramesToNs(std::int64_t frames, std::uint32_t rate);
    // The largest difference seen between a consistent estimate and the mapping.
    std::int64_t LargestErrorNs() const { return LargestError_; }

private:
    struct TPiece {
        std::int64_t Frame; // JACK's counter, counted on past its wrap
        std::int64_t Ns;
    };
    void Anchor(const TCycleEstimate &cycle);
    void Extend(std::int64_t frame, const TCycleEstimate &cycle);
    std::int64_t Unwrapped(std::uint32_t frame) const; // nearest to the last piece

    std::deque<TPiece> Pieces_; // in frame order
    std::uint32_t Rate_ = 0, Period_ = 0;
    std::int64_t LastError_ = 0; // the last consistent estimate less the mapping
    std::int64_t LargestError_ = 0;
};
