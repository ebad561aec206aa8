// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One row of the session store, as readers get it.

#include "EventView.h"
#include "MidiEvent.h"

#include <cstdint>

// Row numbers count from 1 at the start of a session and keep counting when the oldest rows are
// dropped.
using THistoryNumber = std::uint64_t;

// One stored row; its pointers are valid while the snapshot it came from lives (or, on the writer's
// thread, until the next Add, Clear or NewSession).
struct THistoryRow {
    THistoryNumber Number = 0;
    std::uint64_t TimeUs = 0; // as given to Add
    bool Live = false;        // arrived from an input while an opened capture was the session
    bool Late = false;        // stored after rows later than it (the only rows whose time goes back)
    TEventView View;          // source, bytes, piece number, gap

    std::uint8_t SourceIndex() const { return View.SourceIndex; }
    bool IsGap() const { return View.IsGap(); }
    // The event rebuilt, with the row's time.
    TMyMidiEvent Event() const;
};
