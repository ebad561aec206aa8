// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A few rows of each sort the display filter tells apart, in a store.

#include "HistoryStore.h"
#include "TestBytes.h"

#include <vector>

// Row i of the store (number i + 1) is kFilterRows[i].
struct TFilterRow {
    std::uint8_t Source;
    const char *Hex; // nullptr: a gap
};

inline const std::vector<TFilterRow> kFilterRows = {
    {1, "F0 33 4D 06 05 40 02 01 00 40 F7"},    // 0: B 13/40 Param change
    {0, "F0 33 5C 06 41 0A 01 02 03 56 F7"},    // 1: A 17/P41/0A pm request patch
    {1, "F0 33 50 06 05 05 01 02 03 04 0D F7"}, // 2: - 14/05 NM info voice counts
    {0, "90 3C 40"},                            // 3: note on
    {1, "B0 07 64"},                            // 4: control change
    {1, nullptr},                               // 5: gap: dropped 12 events
    {0, "F2 01 02"},                            // 6: system message F2
    {1, "F0 33 4C 06 05 40 02 01 00 F7"},       // 7: range error
    {1, "11 22 33 F7"},                         // 8: sysex piece (continued)
    {0, "F0 33 52 06 05 3A 3A F7"},             // 9: C 14/3A NM info VU / SEQ change
};

inline const std::vector<TMyMidiEvent> &FilterRowEvents() {
    static const std::vector<TMyMidiEvent> events = [] {
        std::vector<TMyMidiEvent> out;
        for (const TFilterRow &r : kFilterRows) {
            if (!r.Hex) {
                out.push_back(TMyMidiEvent::Gap(TGapKind::Dropped, 12, 0));
                continue;
            }
            const ByteArray b = Bytes(r.Hex);
            if (b[0] == 0xF0 || b[0] < 0x80)
                out.push_back(TMyMidiEvent::Sysex(b));
            else
                out.push_back(TMyMidiEvent::Short(b[0], b.size() > 1 ? b[1] : 0, b.size() > 2 ? b[2] : 0));
        }
        return out;
    }();
    return events;
}

inline void AddFilterRows(THistoryStore &store, std::uint64_t timeUs = 0) {
    const std::vector<TMyMidiEvent> &events = FilterRowEvents();
    for (std::size_t i = 0; i < events.size(); ++i)
        store.Add(kFilterRows[i].Source, timeUs++, events[i]);
}
