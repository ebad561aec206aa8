// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A few rows of each sort the display filter tells apart (kFilterRows), in a store: row i of the
// table is number i + 1.

#include "FilterCases.h"
#include "HistoryStore.h"

inline void AddFilterRows(THistoryStore &store, std::uint64_t timeUs = 0) {
    const std::vector<TMyMidiEvent> &events = FilterRowEvents();
    for (std::size_t i = 0; i < events.size(); ++i)
        store.Add(kFilterRows[i].Source, timeUs++, events[i]);
}
