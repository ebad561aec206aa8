// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of one event's row: shared by the monitor and korvane-decode.

#include "MidiEvent.h"

#include <cstdint>
#include <string>

struct TMessageTexts {
    const char *Source = "";
    std::string Size;
    std::string Meaning; // empty: the event makes no row
    std::string Hex;     // system exclusive only
};

// Interprets system-exclusive bodies through InterpretSysex; throws its ERangeError.
// The texts are reused between calls, so a long capture allocates nothing per message.
void DescribeMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event, TMessageTexts &texts);
TMessageTexts DescribeMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event);

// The row of a message the interpreter could not read (DescribeMessage threw ERangeError after
// setting the source and the size): "range error" and the hex of its body, as for any row.
void DescribeUnreadable(const TMyMidiEvent &event, TMessageTexts &texts);

// The texts of a channel message's row as DescribeMessage gives them, without describing it: its
// source ("NM", "pc") and its name ("note on"), made once.
const std::string &SourceNameText(std::uint8_t sourceIndex);
const std::string &ChannelMessageText(std::uint8_t status);

// The channel-message name of a status byte, or nullptr.
const char *ChannelMessageName(std::uint8_t status);
