// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySession.h"

#include "CaptureReader.h"

#include <chrono>
#include <fstream>

namespace {

// Only a Standard MIDI File gives its events times; raw bytes and hex text are read as they come. A
// file that cannot be read says nothing either way: its capture is opened (and its error shown)
// elsewhere.
bool FileHasTimes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char start[4096];
    in.read(start, sizeof start);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0)
        return true;
    return CaptureKindOfFile(path, reinterpret_cast<const std::uint8_t *>(start), n) == TCaptureKind::Smf;
}

} // namespace

void THistorySession::TakeLive(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event,
                               std::int64_t nowUs) {
    sourceIndex &= 1;
    const std::int64_t at = startedAtNs / 1000 + static_cast<std::int64_t>(event.TimeStampUs);
    Held_[sourceIndex].push_back({at, nowUs, event});
    Passed_[sourceIndex] = std::max(Passed_[sourceIndex], at);
}

void THistorySession::StoreHeld(std::uint8_t sourceIndex) {
    THeld &h = Held_[sourceIndex].front();
    const bool late = h.AtUs < StoredUpTo_;
    StoredUpTo_ = std::max(StoredUpTo_, h.AtUs);
    if (CaptureName_.empty())
        Store.Add(sourceIndex, static_cast<std::uint64_t>(std::max<std::int64_t>(h.AtUs, 0)), h.Event, false,
                  late);
    else
        Store.Add(sourceIndex,
                  static_cast<std::uint64_t>(std::max<std::int64_t>(h.AtUs - CaptureOpenedUs_, 0)), h.Event,
                  true, late);
    Held_[sourceIndex].pop_front();
}

std::int64_t THistorySession::ReleaseHeld(std::int64_t nowUs, const TInputState (&inputs)[2]) {
    for (;;) {
        if (Held_[0].empty() && Held_[1].empty())
            return -1;
        // The earlier of the two inputs' first held events (each input's own come in order).
        const std::uint8_t s = Held_[0].empty()                                ? 1
                               : Held_[1].empty()                              ? 0
                               : Held_[1].front().AtUs < Held_[0].front().AtUs ? 1
                                                                               : 0;
        const std::uint8_t o = s ^ 1;
        const THeld &h = Held_[s].front();
        const bool otherPassed = !Held_[o].empty() || Passed_[o] >= h.AtUs;
        const bool otherQuiet = !inputs[o].Open || (inputs[o].Drained && h.AtUs <= nowUs - kDrainMarginUs);
        if (otherPassed || otherQuiet || nowUs - h.TakenUs >= kHoldUs) {
            StoreHeld(s);
            continue;
        }
        // It waits for the other input; the drained rule may let it go before the hold ends.
        std::int64_t due = h.TakenUs + kHoldUs;
        if (inputs[o].Drained)
            due = std::min(due, h.AtUs + kDrainMarginUs);
        return due;
    }
}

void THistorySession::ReleaseAllHeld() {
    while (!Held_[0].empty() || !Held_[1].empty()) {
        const std::uint8_t s = Held_[0].empty()                                ? 1
                               : Held_[1].empty()                              ? 0
                               : Held_[1].front().AtUs < Held_[0].front().AtUs ? 1
                                                                               : 0;
        StoreHeld(s);
    }
}

// What waits belongs to the session that ends: it goes with the rest of it.
void THistorySession::DropHeld() {
    Held_[0].clear();
    Held_[1].clear();
    Passed_[0] = Passed_[1] = StoredUpTo_ = INT64_MIN;
}

void THistorySession::StartCaptureSession(const std::string &path) {
    using namespace std::chrono;
    // A capture keeps no wall-clock time of its own: its session starts when it is opened (to the
    // millisecond, as the session's start is shown).
    DropHeld();
    Store.NewSession(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() * 1000);
    CaptureName_ = path;
    Timed_ = FileHasTimes(path);
    ++SessionNumber_;
    // The steady clock both inputs stamp with.
    CaptureOpenedUs_ = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void THistorySession::StartLiveSession() {
    DropHeld();
    Store.NewSession();
    CaptureName_.clear();
    Timed_ = true;
    ++SessionNumber_;
}
