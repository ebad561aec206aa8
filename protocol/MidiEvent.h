// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One captured MIDI event as the input service delivers it.

#include <cstdint>
#include <string>
#include <vector>

// A place in an input's stream where messages were lost: it travels with the events, in the order
// it happened, so rows, log and capture show where.
enum class TGapKind : std::uint8_t {
    None,
    MissedCycles, // JACK ran cycles without the input's callback: their messages never arrived
    Dropped,      // messages dropped at a full queue or buffer
    Unavailable,  // the input's device was not available
    Late,         // read from captures of earlier versions, which wrote the next messages of the input
                  // later than their times; nothing writes it now
    // JACK's whole graph (or the server) skipped cycles: nothing was there for the input to miss,
    // so it is no loss.
    Skipped,
    // JACK ran cycles without the input's callback, or the whole graph skipped them, and the input
    // cannot tell which: their messages may be gone.
    MayHaveMissed,
};

struct TMyMidiEvent {
    std::uint8_t StatusByte = 0; // 0xF0 for system exclusive
    std::uint8_t DataByte1 = 0;  // 0 for system exclusive
    std::uint8_t DataByte2 = 0;
    std::uint32_t TimeStampMs = 0; // since the input was started; carried, never read
    // The same time in microseconds, as fine as the MIDI system tells it (under JACK, the frame).
    std::uint64_t TimeStampUs = 0;
    std::uint16_t SysexByteCount = 0;
    std::vector<std::uint8_t> SysexBytes; // empty for a short message
    // A gap instead of a message (StatusByte 0): what was lost, how many cycles or messages, and
    // the time it spans.
    TGapKind GapKind = TGapKind::None;
    std::uint32_t GapCount = 0;
    std::uint64_t GapSpanUs = 0;

    bool IsGap() const { return GapKind != TGapKind::None; }
    static TMyMidiEvent Gap(TGapKind kind, std::uint32_t count, std::uint64_t spanUs,
                            std::uint64_t timeUs = 0) {
        TMyMidiEvent e;
        e.GapKind = kind;
        e.GapCount = count;
        e.GapSpanUs = spanUs;
        e.SetTimeUs(timeUs);
        return e;
    }

    static TMyMidiEvent Short(std::uint8_t status, std::uint8_t d1 = 0, std::uint8_t d2 = 0,
                              std::uint32_t timeStampMs = 0) {
        TMyMidiEvent e;
        e.StatusByte = status;
        e.DataByte1 = d1;
        e.DataByte2 = d2;
        e.TimeStampMs = timeStampMs;
        e.TimeStampUs = std::uint64_t{timeStampMs} * 1000;
        return e;
    }
    // Both times from microseconds.
    void SetTimeUs(std::uint64_t us) {
        TimeStampUs = us;
        TimeStampMs = static_cast<std::uint32_t>(us / 1000);
    }
    static TMyMidiEvent Sysex(std::vector<std::uint8_t> bytes, std::uint32_t timeStampMs = 0) {
        TMyMidiEvent e;
        e.StatusByte = 0xF0;
        e.TimeStampMs = timeStampMs;
        e.TimeStampUs = std::uint64_t{timeStampMs} * 1000;
        e.SysexByteCount = static_cast<std::uint16_t>(bytes.size());
        e.SysexBytes = std::move(bytes);
        return e;
    }
};

// SourceIndex: 1 is the synthesizer side, 0 the PC editor side.
inline constexpr const char *SourceNames[2] = {"pc", "NM"};

// The row text of a gap: "gap: missed 2 JACK cycles (10.7 ms)", "gap: JACK skipped 15 cycles
// (80.0 ms)", "gap: may have lost 3 JACK cycles (16.0 ms)", "gap: dropped 12 events",
// "gap: nm not available for 4.2 s", "gap: nm event recorded 12.5 ms late". The side is named as
// its lamp is ("nm", "pc").
std::string GapText(std::uint8_t sourceIndex, const TMyMidiEvent &gap);
// Reads GapText back into a gap event (time 0); false for any other text. The span comes back as
// rounded in the text, so GapText of the result is the text again.
bool ParseGapText(const std::string &text, TMyMidiEvent &gap);
