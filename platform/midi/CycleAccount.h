// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The accounting of the JACK process callback, one call per cycle: it follows the frame counter
// from cycle to cycle (a cycle that starts later than the last one ended is one JACK ran without
// the callback: its messages are gone), copies the cycle's messages into the port's ring, and
// tells each loss there before the messages that follow it. It takes no lock and allocates
// nothing, so the real-time thread can call it; it knows nothing of JACK, so tests drive it with
// made-up cycles.

#include <atomic>
#include <cstddef>
#include <cstdint>

// One entry of the ring: where a message lies in JACK's frames, the cycle it came in and that
// cycle's time as JACK estimates it, then its bytes. An entry of no bytes tells of a loss.
struct TCycleRecord {
    std::uint64_t Frame;      // the message's frame (the cycle's first frame plus its offset)
    std::uint64_t CycleFrame; // the cycle's first frame, counted on past the counter's wrap
    std::uint64_t CycleUs;    // JACK's time of the cycle's start
    std::uint32_t Rate, Period;
    std::uint32_t Size;         // bytes following
    std::uint32_t MissedFrames; // no bytes: frames of cycles the callback did not run in
    std::uint32_t Dropped;      // no bytes: messages the ring had no room for
};

// What JACK tells of one cycle when the callback runs.
struct TCycleInfo {
    std::uint32_t FirstFrame = 0; // jack_last_frame_time: the counter wraps after 2^32 frames
    std::uint32_t Frames = 0;     // the period
    std::uint32_t Rate = 0;
    // jack_get_cycle_times: the cycle's start and the next one's, as JACK estimates them (µs of
    // JACK's clock); when it does not answer, CycleUs is the first frame's time and TimesKnown false.
    bool TimesKnown = false;
    std::uint64_t CycleUs = 0, NextUs = 0;
    float PeriodUs = 0;
};

// The messages of one cycle where the port's buffer holds them, without a copy.
class ICycleEvents {
public:
    struct TEvent {
        std::uint32_t Offset = 0; // frames into the cycle
        const std::uint8_t *Bytes = nullptr;
        std::size_t Size = 0;
    };
    virtual std::uint32_t Count() const = 0;
    // False for an event the buffer cannot give.
    virtual bool Get(std::uint32_t index, TEvent &event) const = 0;

protected:
    ~ICycleEvents() = default;
};

// The ring the account writes to, emptied by another thread.
class ICycleRing {
public:
    virtual std::size_t WriteSpace() const = 0;
    virtual void Write(const void *data, std::size_t size) = 0;

protected:
    ~ICycleRing() = default;
};

class TCycleAccount {
public:
    // One cycle: events is nullptr while the port is not there yet (the cycle is still counted).
    // True when something was written to the ring.
    bool Take(const TCycleInfo &cycle, const ICycleEvents *events, ICycleRing &ring);
    // Messages the ring had no room for since the start; any thread.
    std::size_t Lost() const { return Lost_.load(); }

private:
    // FNV-1a over the frames and bytes of a cycle's events.
    static std::uint64_t Digest(const ICycleEvents &events, std::uint32_t count);

    std::atomic<std::size_t> Lost_{0};
    bool Counting_ = false;
    std::uint32_t LastFirst_ = 0, LastFrames_ = 0;
    std::uint64_t CycleFrame_ = 0;
    std::uint32_t MissedFrames_ = 0, Dropped_ = 0; // not yet told
    bool AfterJump_ = false;                       // the last cycle came after missed ones
    std::uint32_t LastCount_ = 0;
    std::uint64_t LastDigest_ = 0; // of the last cycle's events
};
