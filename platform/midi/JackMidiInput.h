// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Korvane's own JACK client for one input. Each message is stamped by its frame: frames since an
// anchor over the sample rate. The anchor sits on the steady clock and follows JACK's estimate of
// the cycle times slowly (at most 0.1 % of the time elapsed), so one input's times never step
// back, and gaps between messages are exact to the frame, also across a late cycle (whose
// estimates are ignored: only an error two cycles in a row agree on moves the anchor). A cycle the
// callback did not run in is noticed by its frame counter and reported as a gap.
// The process callback takes no lock and allocates nothing: it copies the messages into a
// lock-free ring that a thread of the port empties into the sinks.

#include "MidiBackend.h"

#include <cstdint>
#include <memory>
#include <string>

// Registers the input port clientName:portName, under exactly that client name. With a device (a
// JACK output port's full name), connects it to that port; Start fails and Alive is false while
// they are not connected. Without one the port is Korvane's own, for others to connect to. nullptr
// when JACK refuses (no server, a client name another client has, a device it cannot connect).
// The sinks are called on the port's thread.
std::unique_ptr<IMidiPort> OpenJackMidiInput(const std::string &clientName, const std::string &portName,
                                             const std::string &device, IMidiBackend::RawSink sink,
                                             IMidiBackend::GapSink gaps);

// For tests: the next process callback of every JACK input sleeps this long before it reads its
// port, as a callback held up by the machine would.
void StallNextJackCycleForTest(int milliseconds);

// The mapping of frames onto the steady clock, on its own so it can be tested without a server.
class TFrameClock {
public:
    // The time of frame `frame` of a cycle starting at cycleFrame, which JACK estimates to start
    // at cycleNs on the steady clock. Cycles come in order; a change of rate or period anchors
    // anew, forward only.
    std::int64_t Stamp(std::uint64_t frame, std::uint64_t cycleFrame, std::int64_t cycleNs, std::uint32_t rate,
                       std::uint32_t period);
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
