// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A few rows of each sort the display filter tells apart, and filter expressions with the rows they
// show or the error they give: one table for the History window's filter and for
// korvane-decode --filter, which share the language.

#include "MidiEvent.h"
#include "TestBytes.h"

#include <cstdint>
#include <vector>

// Row i of the table is kFilterRows[i].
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

struct TFilterCase {
    const char *Text;
    std::vector<int> Rows;  // the kFilterRows shown
    int ErrorColumn = 0;    // not 0: the expression is refused, naming this column
    const char *Error = ""; // and saying this
};

inline const std::vector<TFilterCase> kFilterCases = {
    {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"nm", {0, 2, 4, 5, 7, 8}},
    {"PC", {1, 3, 5, 6, 9}},
    {"-nm", {1, 3, 5, 6, 9}},
    // sources as a list are alternatives, as the values of a prefix are
    {"nm,pc", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"PC,nm change", {0, 4, 5, 9}},
    {"-pc,nm", {5}},
    {"slot:B", {0, 5}},
    {"slot:a,c", {1, 5, 9}},
    {"-slot:A", {0, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"kind:13", {0, 5}},
    {"kind:13/40", {0, 5}},
    {"kind:13/41", {5}},
    {"kind:17/P41", {1, 5}},
    {"kind:14", {2, 5, 9}},
    {"kind:note-on,control-change", {3, 4, 5}},
    {"-kind:14", {0, 1, 3, 4, 5, 6, 7, 8}},
    // a bare word that names a kind, as the statistics show kinds, matches it as kind: does, and
    // still matches as text; in quotes it is only a text
    {"note-on", {3, 5}},
    {"CONTROL-CHANGE nm", {4, 5}},
    {"17/p41", {1, 5}},
    {"14/3A", {5, 9}},
    {"-note-on pc", {1, 5, 6, 9}},
    {"change 13/40", {0, 5}},
    {"\"note-on\"", {5}},
    {"pitch-bend", {5}},
    {"bytes:3C40", {3, 5}},
    {"bytes:F0??4D", {0, 5}},
    {"bytes:05??01", {2, 5}},
    {"bytes:2233F7", {5, 8}},
    {"bytes:????????????", {0, 1, 2, 5, 7, 9}},
    {"change", {0, 4, 5, 9}},
    {"CHANGE -nm", {5, 9}},
    {"\"range error\"", {5, 7}},
    {"sysex piece", {5, 8}},
    {"system", {5, 6}},
    {"nm change", {0, 4, 5}},
    {"-\"voice counts\" nm", {0, 4, 5, 7, 8}},
    {"ok slot:A,B,C,D", {1, 5, 9}},
    {"\"solt:A\"", {5}}, // a text with a colon, in quotes
    // a word of letters and a colon is meant as a prefix: one the language lacks is an error
    {"solt:A", {}, 1, "unknown prefix 'solt:': the prefixes are slot:, kind: and bytes:"},
    {"nm -knd:14", {}, 5, "unknown prefix 'knd:'"},
    {"size:3", {}, 1, "unknown prefix 'size:'"},
    {"nm,", {}, 3, "an empty alternative in a list of sources"},
    {"pc,nm,x", {}, 7, "unknown source 'x': a source is nm or pc"},
    {"slot:E", {}, 6, "unknown slot 'E'"},
    {"kind:note", {}, 6, "bad kind 'note'"},
};
