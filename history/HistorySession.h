// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History's session on the window's intake path: every event taken from an input, and every
// event of an opened capture, into the session store, before any filter. A live session counts
// times on the steady clock both inputs stamp with; an opened capture starts a session of its own
// on the capture's time base, and events that arrive live meanwhile are kept in it, marked live,
// counted from the moment the capture was opened.
//
// The two inputs are taken by turns, each in its own order, so a live event waits in a short
// holdback (kHoldUs at most) until it can be placed by time: the store's times go back only at an
// event that came later than that, which is kept at its own time and marked late.

#include "HistoryStore.h"

#include <algorithm>
#include <climits>
#include <concepts>
#include <cstdint>
#include <deque>
#include <string>

class THistorySession {
public:
    explicit THistorySession(std::uint64_t limitBytes = std::uint64_t{kDefaultHistoryLimitMiB} << 20)
        : Store(limitBytes) {}

    THistoryStore Store;

    // An event of the input that started at startedAtNs (steady clock), as taken at nowUs (steady
    // clock). It waits in the holdback until ReleaseHeld places it by time.
    void TakeLive(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event,
                  std::int64_t nowUs);

    // Whether each input can still bring events (open), and whether its queue was found empty: then
    // nothing it brings later is older than kDrainMarginUs before now.
    struct TInputState {
        bool Open = false;
        bool Drained = false;
    };
    // Hands the held events that may go now to the store, by time: an event goes once the other
    // input has brought one at least as late, or can bring none earlier (closed, or drained long
    // enough), and after kHoldUs at most. One that is older than what went before it is stored after
    // it, at its own time, marked late. inputs is indexed by SourceIndex. Returns the steady time
    // (µs) at which the next held event is due at the latest, or -1 when nothing is held.
    std::int64_t ReleaseHeld(std::int64_t nowUs, const TInputState (&inputs)[2]);
    // Hands on everything held, by time.
    void ReleaseAllHeld();
    std::size_t HeldCount() const { return Held_[0].size() + Held_[1].size(); }

    // How long a live event waits for the other input at most.
    static constexpr std::int64_t kHoldUs = 250'000;
    // A JACK period at PipeWire's largest usual quantum and the reader thread's wake-up, with room.
    static constexpr std::int64_t kDrainMarginUs = 100'000;

    // An event of the capture being opened, at its time in the capture.
    void TakeOpened(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
        Store.Add(sourceIndex, event.TimeStampUs, event);
    }

    // Empties the store for the capture at path (UTF-8), opened now.
    void StartCaptureSession(const std::string &path);
    // The same for a path in a string type of the windows' own (a Qt string), which stay out of
    // this layer: its toStdString() is the UTF-8 path.
    template <class TPath>
    requires requires(const TPath &p) {
        { p.toStdString() } -> std::convertible_to<std::string>;
    }
    void StartCaptureSession(const TPath &path) { StartCaptureSession(path.toStdString()); }
    // Empties the store; what comes next is a live session.
    void StartLiveSession();

    // The file of a capture session; "" for a live session.
    const std::string &CaptureName() const { return CaptureName_; }
    // Whether the session's messages have times of their own: not those of a capture of raw bytes
    // or hex text, which are all read at time 0.
    bool Timed() const { return Timed_; }
    // Counts the sessions started: tells whether something belongs to the session of now.
    std::uint64_t SessionNumber() const { return SessionNumber_; }

private:
    struct THeld {
        std::int64_t AtUs;    // on the steady clock both inputs stamp with
        std::int64_t TakenUs; // when the intake took it
        TMyMidiEvent Event;
    };
    void StoreHeld(std::uint8_t sourceIndex);
    void DropHeld();

    std::deque<THeld> Held_[2];                       // per input, in its own order (its times never go back)
    std::int64_t Passed_[2] = {INT64_MIN, INT64_MIN}; // the time of each input's last event taken
    std::int64_t StoredUpTo_ = INT64_MIN;             // the latest time stored
    std::string CaptureName_;
    bool Timed_ = true;
    std::int64_t CaptureOpenedUs_ = 0; // steady clock
    std::uint64_t SessionNumber_ = 1;
};
