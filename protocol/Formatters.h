// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Protocol values in words, the hex dump, and 7-bit unpacking.

#include "ByteArray.h"
#include "Text.h"

#include <climits>
#include <cstdint>
#include <string>

std::string SlotName(unsigned slot);
std::string SectionName(unsigned section);
std::string SlotMaskText(std::uint8_t mask);
std::string KnobName(unsigned knob);
std::string OnOffText(unsigned value);

// Two upper-case digits and a blank per byte, from first to last inclusive; last is lowered
// to the final index, and first beyond last gives the empty text.
std::string HexDump(const ByteArray &bytes, long long first = 0, long long last = INT_MAX);

void AppendByte(ByteArray &bytes, unsigned value);
// Throws ERangeError when the sum exceeds 255 (or there is no last byte).
void AddToLastByte(ByteArray &bytes, unsigned value);
// The 7-bit bytes from start up to, not including, the last byte (the checksum), as 8-bit data.
ByteArray Unpack7Bit(ByteView data, std::size_t start);
// The same into an existing array, reusing its storage.
void Unpack7BitInto(ByteArray &out, ByteView data, std::size_t start);

// The same texts appended to an existing one: the interpreter builds each row in one string.
void AppendSlotName(text::TextBuf &out, unsigned slot);
void AppendSectionName(text::TextBuf &out, unsigned section);
void AppendSlotMaskText(text::TextBuf &out, std::uint8_t mask);
void AppendKnobName(text::TextBuf &out, unsigned knob);
void AppendOnOffText(text::TextBuf &out, unsigned value);
void AppendHexDump(std::string &out, const std::uint8_t *bytes, std::size_t count);
void AppendHexDump(text::TextBuf &out, const std::uint8_t *bytes, std::size_t count);
