// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the body of one system-exclusive message into the texts of its row.

#include "ByteArray.h"

#include <array>
#include <cstdint>
#include <string>

// 256 numbers in eight 32-bit words; a set bit n hides messages whose opcode is n.
using TFilterSet = std::array<std::uint32_t, 8>;

extern TFilterSet MessageFilter;

// Throws ERangeError for n above 255.
void SetMessageFilterBit(unsigned n, bool on);
bool MessageFilterContains(unsigned n);
// The same bit operation on any set of this layout (the slot filter uses it too).
void SetFilterSetBit(TFilterSet &set, unsigned n, bool on);
bool FilterSetContains(const TFilterSet &set, unsigned n);

// payload: the message without 0xF0, the header byte and the final byte.
// Both texts come back empty when the payload is shorter than 3 bytes or its opcode is filtered.
// A read beyond the end throws ERangeError; both texts are then empty.
void InterpretSysex(ByteView payload, std::string &meaning, std::string &hex);

// A meaning's columns as the interpreter fills them: slot ("A" or "-"), pid ("05" or "-"), checksum
// ("ok", "[37-00]" or "-"), and the words after them.
struct TSysexColumns {
    std::string Slot, Pid, Checksum, Words;
};

// The same meaning for a stored message: no message filter, no notification and no global state, so
// it may run on any thread. Empty (with empty columns) when the payload is shorter than 3 bytes;
// throws ERangeError as InterpretSysex does, leaving the meaning empty.
void InterpretSysexQuietly(ByteView payload, std::string &meaning, TSysexColumns *columns = nullptr);

struct TInterpretation {
    std::string Meaning;
    std::string Hex;
};
TInterpretation InterpretSysex(const ByteArray &payload);
