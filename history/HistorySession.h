// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History's session on the window's intake path: every event taken from an input, and every
// event of an opened capture, into the session store, before any filter. A live session counts
// times on the steady clock both inputs stamp with; an opened capture starts a session of its own
// on the capture's time base, and events that arrive live meanwhile are kept in it, marked live,
// counted from the moment the capture was opened.

#include "HistoryStore.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>

class THistorySession {
public:
    explicit THistorySession(std::uint64_t limitBytes = std::uint64_t{kDefaultHistoryLimitMiB} << 20)
        : Store(limitBytes) {}

    THistoryStore Store;

    // An event of the input that started at startedAtNs (steady clock), as taken.
    void TakeLive(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event) {
        const std::int64_t at = startedAtNs / 1000 + static_cast<std::int64_t>(event.TimeStampUs);
        if (CaptureName_.empty())
            Store.Add(sourceIndex, static_cast<std::uint64_t>(std::max<std::int64_t>(at, 0)), event);
        else
            Store.Add(sourceIndex,
                      static_cast<std::uint64_t>(std::max<std::int64_t>(at - CaptureOpenedUs_, 0)), event,
                      true);
    }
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
    std::string CaptureName_;
    bool Timed_ = true;
    std::int64_t CaptureOpenedUs_ = 0; // steady clock
    std::uint64_t SessionNumber_ = 1;
};
