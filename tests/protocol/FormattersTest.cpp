// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formatters.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

TEST(Formatters, Words) {
    // Values outside a table give a text that shows the number, not an exception. In a slot mask
    // bit 3 is A and bit 0 is D, so 0x0B (1011) reads "A-CD", and bits above 3 are ignored. Knob
    // numbers 0 to 17 print one higher; 18 and 21 are gaps among the named ones.
    const std::pair<std::string, std::string> cases[] = {
        {SlotName(0), "A"},
        {SlotName(3), "D"},
        {SlotName(4), "invalid slot id (4) ?"},
        {SectionName(0), "global"},
        {SectionName(1), "poly"},
        {SectionName(2), "morph"},
        {SectionName(3), "section (#3) ?"},
        {SlotMaskText(0x0B), "A-CD"},
        {SlotMaskText(0), "----"},
        {SlotMaskText(0x1F), "ABCD"},
        {SlotMaskText(0xF0), "----"},
        {KnobName(0), "kn 01"},
        {KnobName(8), "kn 09"},
        {KnobName(17), "kn 18"},
        {KnobName(18), "invalid knob name (18) ?"},
        {KnobName(19), "pedal"},
        {KnobName(20), "after"},
        {KnobName(21), "invalid knob name (21) ?"},
        {KnobName(22), "on/of"},
        {KnobName(255), "invalid knob name (255) ?"},
        {OnOffText(0), "Off"},
        {OnOffText(1), "On "},
        {OnOffText(2), "Undefined on/off (2)"},
    };
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
}

// Both ends are inclusive indexes: 1,1 gives one byte and 2,1 none. An end past the data stops at
// the last byte.
TEST(Formatters, HexDumpClampsItsRange) {
    EXPECT_EQ(HexDump(Bytes("0A FF"), 0, 2147483647), "0A FF ");
    EXPECT_EQ(HexDump(ByteArray{}, 0, 2147483647), "");
    EXPECT_EQ(HexDump(Bytes("01 02 03"), 1, 1), "02 ");
    EXPECT_EQ(HexDump(Bytes("01 02 03"), 2, 1), "");
}

TEST(Formatters, Unpack7Bit) {
    // Each output byte joins bits of two neighbouring 7-bit bytes, so eight give seven and a lone
    // last byte gives none. In "7F 00" the first is shifted left by one to FE and the second adds
    // nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"7F 7F 7F 7F 7F 7F 7F 7F 00", "FF FF FF FF FF FF FF"},
        {"40 20 10 08 04 02 01 7F 00", "80 80 80 80 80 80 FF"},
        {"7F 00", "FE"},
        {"00", ""},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(Unpack7Bit(Bytes(in), 0), Bytes(out)) << in;
    // m input bytes give m - m/8 output bytes
    EXPECT_EQ(Unpack7Bit(ByteArray(18, 0x11), 0).size(), 17u - 17u / 8);
    // The second argument is the start index: 3 is past the end, and 2 leaves a single byte with
    // no partner.
    EXPECT_TRUE(Unpack7Bit(Bytes("01 02 03"), 3).empty());
    EXPECT_TRUE(Unpack7Bit(Bytes("01 02 03"), 2).empty());
}

TEST(Formatters, ByteHelpersRefuseOverflow) {
    ByteArray a;
    // Appending keeps the low eight bits, while adding to the last byte throws instead of wrapping
    // from FF to 00.
    AppendByte(a, 0x1FE);
    EXPECT_EQ(a, ByteArray{0xFE});
    AddToLastByte(a, 1);
    EXPECT_EQ(a.back(), 0xFF);
    EXPECT_THROW(AddToLastByte(a, 1), ERangeError);
    ByteArray empty;
    EXPECT_THROW(AddToLastByte(empty, 1), ERangeError);
    // A data byte with bit 7 set can overflow the unpacking.
    EXPECT_THROW(Unpack7Bit(Bytes("7F FF 00"), 0), ERangeError);
}
