// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One captured MIDI event as the input service delivers it.

#include <cstdint>
#include <vector>

struct TMyMidiEvent {
    std::uint8_t StatusByte = 0; // 0xF0 for system exclusive
    std::uint8_t DataByte1 = 0;  // 0 for system exclusive
    std::uint8_t DataByte2 = 0;
    std::uint32_t TimeStampMs = 0; // since the input was started; carried, never read
    // The same time in microseconds, as fine as the MIDI system tells it (under JACK, the frame).
    std::uint64_t TimeStampUs = 0;
    std::uint16_t SysexByteCount = 0;
    std::vector<std::uint8_t> SysexBytes; // empty for a short message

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
