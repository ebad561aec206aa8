#pragma once
// Protocol values in words, the hex dump, and 7-bit unpacking.

#include "ByteArray.h"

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

// The same texts appended to an existing one: the interpreter builds each row in one string.
void AppendSlotName(std::string &out, unsigned slot);
void AppendSectionName(std::string &out, unsigned section);
void AppendSlotMaskText(std::string &out, std::uint8_t mask);
void AppendKnobName(std::string &out, unsigned knob);
void AppendOnOffText(std::string &out, unsigned value);
void AppendHexDump(std::string &out, const std::uint8_t *bytes, std::size_t count);
