// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of a stored row, for the History: every event gets a row, whatever the message filter
// says. Fires no notification and reads no global state, so it can run on any thread.

#include "EventView.h"
#include "MidiEvent.h"

#include <string>

struct TRowTexts {
    const char *Source = ""; // "NM" or "pc"
    std::string Size;        // the message's own byte count; empty for a gap
    // The interpreted cell: the interpreter's meaning (slot, pid and checksum columns, then the
    // words), or what the row is: "range error", "sysex too short", "system message F2",
    // "sysex piece 2 (continued)", "gap: ...".
    std::string Cell;
    // A system-exclusive row with a meaning: its columns as the cell shows them ("A" or "-",
    // "20" or "-", "ok", "[12-34]" or "-") and the words after them. Empty otherwise, with Words
    // then holding the cell.
    std::string Slot, Pid, Checksum, Words;
    std::string Hex; // the whole message, "F0 33 ... F7 "; empty for a gap
};

// Which texts to make: the display filter needs only the cell.
enum TRowTextParts : unsigned {
    RowCell = 1,
    RowColumns = 2, // Slot, Pid, Checksum and Words
    RowHex = 4,
    RowAll = 7,
};

// Texts are reused between calls, so describing a screen of rows allocates little.
void DescribeRow(const TEventView &event, TRowTexts &texts, unsigned parts = RowAll);

// The slot (0 to 3 for A to D) that a row's slot column shows, the first column of a
// system-exclusive message's meaning; -1 for a row without one: channel messages, gaps, and
// messages whose slot column is off ("- ").
int ShownSlot(const TMyMidiEvent &event, const std::string &meaning);
