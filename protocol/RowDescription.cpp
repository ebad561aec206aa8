// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowDescription.h"

#include "DescribeMessage.h"
#include "Formatters.h"
#include "Interpreter.h"
#include "Text.h"

namespace {

// The cell of a row the interpreter gives no meaning for: what it is.
void CellOfSysex(const TEventView &e, TRowTexts &t, bool columns) {
    if (e.Bytes[0] != 0xF0) {
        t.Cell = "sysex piece ";
        // Piece 1 without a leading 0xF0 gets no number.
        if (e.Piece > 1) {
            text::AppendDec(t.Cell, e.Piece);
            t.Cell += ' ';
        }
        t.Cell += "(continued)";
        return;
    }
    if (e.Size < 6) { // the interpreter wants 3 bytes beside 0xF0, the header and the end
        t.Cell = "sysex too short";
        return;
    }
    TSysexColumns parts;
    try {
        // The payload leaves out 0xF0, the header byte and the last byte, so the smallest size, 6,
        // gives 3 bytes.
        InterpretSysexQuietly(ByteView(e.Bytes + 2, e.Size - 3), t.Cell, columns ? &parts : nullptr);
    } catch (const ERangeError &) {
        // Replaces whatever was written before the throw. The columns in parts are dropped, so
        // DescribeRow copies this text to Words.
        t.Cell = "range error";
        return;
    }
    if (columns) {
        t.Slot = std::move(parts.Slot);
        t.Pid = std::move(parts.Pid);
        t.Checksum = std::move(parts.Checksum);
        t.Words = std::move(parts.Words);
    }
}

} // namespace

void DescribeRow(const TEventView &e, TRowTexts &t, unsigned parts) {
    t.Source = SourceNames[e.SourceIndex & 1];
    // The branches below fill only some of the texts; without clearing, a gap would show the hex
    // of the row before.
    t.Size.clear();
    t.Cell.clear();
    t.Slot.clear();
    t.Pid.clear();
    t.Checksum.clear();
    t.Words.clear();
    t.Hex.clear();
    const bool columns = parts & RowColumns;
    if (e.IsGap()) {
        TMyMidiEvent gap = TMyMidiEvent::Gap(e.GapKind, e.GapCount, e.GapSpanUs);
        t.Cell = GapText(e.SourceIndex, gap);
    } else if (e.Size == 0) { // only a sysex comes without bytes
        t.Size += '0';
        t.Cell = "sysex too short";
    } else {
        text::AppendDec(t.Size, e.Size);
        const std::uint8_t status = e.Bytes[0];
        if (status < 0x80 || status == 0xF0) {
            CellOfSysex(e, t, columns);
        } else if (const char *name = ChannelMessageName(status)) {
            t.Cell = name;
        } else {
            t.Cell = "system message ";
            text::AppendHex2(t.Cell, status);
        }
        if (parts & RowHex)
            AppendHexDump(t.Hex, e.Bytes, e.Size);
    }
    // Slot is tested too, so a meaning with columns but no words does not get its whole cell
    // repeated in Words.
    if (columns && t.Words.empty() && t.Slot.empty())
        t.Words = t.Cell;
}

int ShownSlot(const TMyMidiEvent &event, const std::string &meaning) {
    // "B 20 ..." gives 1 and "- 20 ..." gives -1. The space in second place keeps out texts that
    // merely begin with a letter from A to D.
    if (event.StatusByte != 0xF0 || event.IsGap() || meaning.size() < 2 || meaning[1] != ' ')
        return -1;
    return meaning[0] >= 'A' && meaning[0] <= 'D' ? meaning[0] - 'A' : -1;
}
