// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One event as its bytes were taken, without owning them: what the History's store hands out and
// what kinds, descriptions and the display filter look at.

#include "MidiEvent.h"
#include "MidiStream.h"

#include <cstddef>
#include <cstdint>

struct TEventView {
    std::uint8_t SourceIndex = 0; // 1 the synthesizer ("NM"), 0 the PC editor ("pc")
    // The message as taken: status and data bytes of a short message, 0xF0 ... of a sysex piece
    // (a later piece of a long sysex starts with its data bytes). Empty for a gap.
    const std::uint8_t *Bytes = nullptr;
    std::uint32_t Size = 0;
    // Which piece of a long system-exclusive message this is: 1 for the first (or only) one.
    std::uint16_t Piece = 1;
    TGapKind GapKind = TGapKind::None;
    std::uint32_t GapCount = 0;
    std::uint64_t GapSpanUs = 0;

    bool IsGap() const { return GapKind != TGapKind::None; }
    // A piece of a system-exclusive message (whole, first or later).
    bool IsSysex() const { return !IsGap() && Size > 0 && (Bytes[0] == 0xF0 || Bytes[0] < 0x80); }
    // A later piece of a long system-exclusive message: it has no opening 0xF0.
    bool IsContinuedSysex() const { return !IsGap() && Size > 0 && Bytes[0] < 0x80; }
};

// The bytes of a short message as taken: status and the data bytes its status takes.
inline std::uint32_t ShortMessageSize(std::uint8_t status) {
    return 1u + DataBytesOf(status);
}

// A view of a TMyMidiEvent; shortBytes holds a short message's bytes and must outlive the view.
inline TEventView ViewOf(std::uint8_t sourceIndex, const TMyMidiEvent &e, std::uint8_t (&shortBytes)[3],
                         std::uint16_t piece = 1) {
    TEventView v;
    v.SourceIndex = sourceIndex;
    v.Piece = piece;
    if (e.IsGap()) {
        v.GapKind = e.GapKind;
        v.GapCount = e.GapCount;
        v.GapSpanUs = e.GapSpanUs;
    } else if (e.StatusByte == 0xF0) {
        v.Bytes = e.SysexBytes.data();
        v.Size = static_cast<std::uint32_t>(e.SysexBytes.size());
    } else {
        shortBytes[0] = e.StatusByte;
        shortBytes[1] = e.DataByte1;
        shortBytes[2] = e.DataByte2;
        v.Bytes = shortBytes;
        v.Size = ShortMessageSize(e.StatusByte);
    }
    return v;
}
