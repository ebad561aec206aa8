// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kind of a row, read from the message catalogue's tables: what the display filter's kind:
// and slot: terms and the statistics look at, without building the row's text.
//
// A system-exclusive row: the opcode as two upper-case hex digits, then "/" and each byte the
// catalogue dispatches on, with "P" before byte 2 of a plain-form message ("13/40", "17/P41/0A",
// "1F/P50", "16"). A channel message: its name with hyphens ("note-on"). A row without a meaning
// (a gap, a system message, a sysex too short, cut short or continued) has no kind.

#include "ByteArray.h"
#include "EventView.h"

#include <cstdint>
#include <string_view>

struct TRowKind {
    char Text[20] = {};
    std::uint8_t Size = 0;
    // The slot column of a system-exclusive row with a meaning: 'A' to 'D', or '-' where the row
    // shows none; 0 for any other row.
    char Slot = 0;
    // The catalogue has no entry for it: an opcode it does not know, or a value of a byte an entry
    // dispatches on that none of its rows names (its meaning says "unknown ...").
    bool Unknown = false;

    std::string_view View() const { return {Text, Size}; }
    bool Empty() const { return Size == 0; }
};

// payload: a system-exclusive body as InterpretSysex takes it (without 0xF0, the header byte and
// the final byte). No kind when the interpreter would give no meaning (too short, a range error).
// Ignores the message filter.
TRowKind SysexKind(ByteView payload);
TRowKind RowKind(const TEventView &event);
