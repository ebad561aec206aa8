// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestBytes.h"
#include "Formatters.h"
#include "Interpreter.h"
#include "Notifications.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

// MessageFilter is global, so it is emptied before and after each test; a bit left set would
// silence messages in a later one.
struct FilterReset : ::testing::Test {
    void SetUp() override { MessageFilter = {}; }
    void TearDown() override { MessageFilter = {}; }
};

// Payload is hex text for Bytes. AddChecksum appends a correct checksum, so a row need not spell
// it out; rows about a wrong or unchecked one leave it off. Meaning is the whole expected text,
// column padding included.
struct MeaningCase {
    const char *Payload;
    bool AddChecksum;
    const char *Meaning;
};

// A failing case names its payload and the meaning it expected, not a dump of the struct.
void PrintTo(const MeaningCase &c, std::ostream *os) {
    *os << '"' << c.Payload << '"' << (c.AddChecksum ? " + checksum" : "") << " -> \"" << c.Meaning << '"';
}

// "50 06 05" -> "Case3_500605": the case number keeps names unique, the bytes say which it is.
std::string MeaningCaseName(const ::testing::TestParamInfo<MeaningCase> &info) {
    std::string name = "Case" + std::to_string(info.index) + "_";
    // gtest accepts only letters, digits and underscores in these names, so the spaces between
    // bytes are dropped.
    for (const char *c = info.param.Payload; *c; ++c)
        if (std::isxdigit(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

// Built on FilterReset, so every row is interpreted with an empty filter.
class Meaning : public FilterReset, public ::testing::WithParamInterface<MeaningCase> {};

// The hex text is checked against a dump of the payload as it was passed in, appended checksum
// included.
TEST_P(Meaning, IsDescribed) {
    const MeaningCase &c = GetParam();
    ByteArray p = Bytes(c.Payload);
    if (c.AddChecksum)
        p = WithChecksum(p);
    const TInterpretation r = InterpretSysex(p);
    EXPECT_EQ(r.Meaning, c.Meaning);
    EXPECT_EQ(r.Hex, HexDump(p));
}

// The first byte holds the opcode above its two low bits, which pick the slot: 4E is opcode 13
// hex, slot C. The columns are slot, patch id and checksum state, with a dash where one does not
// apply. A mismatch shows computed, then received: [37-00]. Two 7-bit bytes make a patch list
// position: 01 02 is 128 + 2 = 130. In the 1E section rows, bit 20 hex selects poly, so 20 is poly
// while 5F and 1F are global. The backslash in "dir?\?=" keeps older compilers from reading a
// trigraph.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, Meaning,
    ::testing::Values(
        // frame, columns and checksum
        MeaningCase{"50 06 05 39 37", false, "A 05 ok      NM info lights - 8 bytes"},
        MeaningCase{"50 06 05 39 00", false, "A 05 [37-00] NM info lights - 8 bytes"},
        MeaningCase{"14 00 00", false, "- -  -       unknown opcode : 05 (in sysex : 14)"},
        MeaningCase{"03 06 00 03 04", false, "- -  -       I Am req   vers = 3.04"},
        MeaningCase{"00 06 01 02 07", false, "- -  -       I Am reply vers = 2.07"},
        MeaningCase{"00 06 09", false, "- -  -       I Am unknown sub command 09"},
        MeaningCase{"5C 06 41 0A 01 02 03 56", false, "A -  ok      pm request patch (#1,#2,#3)"},
        // parameters
        MeaningCase{"4D 06 05 40 02 01 00 40", false, "B 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64"},
        MeaningCase{"4E 06 07 2F 01 01 02 03", false,
                    "C 07 -       Param select (dir?\?=#1,sect=poly,mod=#2,parm=#3)"},
        MeaningCase{"4F 06 41 43 00 04 05 06 01", false,
                    "D 41 -       Param morph change (sect=global,mod=#4,parm=#5) to #6 : dir=#1"},
        MeaningCase{"4C 06 05 11", false, "A 05 -       Param unknown sub command 11"},
        // status information
        MeaningCase{"50 06 05 05 01 02 03 04 0D", false, "- 05 ok      NM info voice counts (#1,#2,#3,#4)"},
        MeaningCase{"51 06 05 07 0B", true, "- 05 ok      NM info Slot selection (A-CD)"},
        MeaningCase{"51 06 05 09 02", true, "- 05 ok      NM info Active slot (C)"},
        MeaningCase{"52 06 05 3A", true, "C 05 ok      NM info VU / SEQ change 1 + 10 bytes"},
        MeaningCase{"53 06 05 40 03 01 02 03", true,
                    "D 05 ok      NM info hw knob change (section (#3) ?,mod=#1,parm=#2,val=#3)"},
        MeaningCase{"50 06 05 77", true, "A 05 ok      NM info unknown sub command 77"},
        MeaningCase{"58 06 00 00 00", true, "A 00 ok      Ack, or data .."},
        // opcode 0x17
        MeaningCase{"5C 06 05 20", true, "A 05 ok      get patch settings"},
        MeaningCase{"5C 06 05 25 00 00 11", true, "A 05 ok      knob assignment    kn 18"},
        MeaningCase{"5C 06 05 26 13", true, "A 05 ok      knob assign change pedal"},
        MeaningCase{"5C 06 05 26 12", true, "A 05 ok      knob assign change invalid knob name (18) ?"},
        MeaningCase{"5C 06 05 32 01 07", true, "A 05 ok      module deletions (poly,#7)"},
        MeaningCase{"5C 06 05 34 00 01 02 03", true, "A 05 ok      module moves (global,mod=#1,x=#2,y=#3)"},
        MeaningCase{"5C 06 05 4B 01", true, "A 05 ok      Get section info 1 (poly) ??"},
        MeaningCase{"5C 06 05 4F 00", true, "A 05 ok      Get section info 2 (global) ??"},
        MeaningCase{"5C 06 05 53 02", true, "A 05 ok      Get section info 3 (morph) ??"},
        MeaningCase{"5C 06 05 50", true, "A 05 ok      cable insertion"},
        MeaningCase{"5C 06 05 51", true, "A 05 ok      cable deletion"},
        MeaningCase{"5C 06 05 54", true, "A 05 ok      cable move"},
        MeaningCase{"5D 06 05 55", true, "- 05 ok      Send controller snapshot"},
        MeaningCase{"5C 06 05 56 01 3C", true, "A 05 ok      Send note (On ,#60)"},
        MeaningCase{"5C 06 05 56 02 3C", true, "A 05 ok      Send note (Undefined on/off (2),#60)"},
        MeaningCase{"5C 06 05 68", true, "A 05 ok      Get current notes"},
        MeaningCase{"5D 06 05 70", true, "- 05 ok      Upload active slot (to PC)"},
        MeaningCase{"5C 06 05 7E", true, "A 05 ok      [17 PID] unknown sub command 7E"},
        MeaningCase{"5C 06 41 07 0B", true, "A -  ok      pm slot change (A-CD)"},
        MeaningCase{"5C 06 41 09 03", true, "- -  ok      pm set active slot (D)"},
        MeaningCase{"5E 06 41 14 01 02", true, "- -  ok      pm get patch list from (#130)"},
        MeaningCase{"5C 06 41 33", true, "A -  ok      pm [17 41] unknown subsub 33"},
        MeaningCase{"5C 06 44", true, "A -  ok      Get ext. synth settings"},
        MeaningCase{"5C 06 45", true, "A -  ok      [17] unknown sub command 45"},
        // opcodes 0x1C .. 0x1F
        MeaningCase{"70 06 05 7F", true, "A 05 ok      [1c PID] unknown sub command 7F"},
        MeaningCase{"71 06 60", true, "B -  ok      [1c] unknown sub command 60"},
        MeaningCase{"74 06 3F 01", true, "A 3F ok      [1d PID] unknown sub command 01"},
        MeaningCase{"74 06 40", true, "A -  ok      [1d] unknown sub command 40"},
        MeaningCase{"78 06 05 25 20", true, "A 05 ok          section info 1 (poly) ??"},
        MeaningCase{"78 06 05 25 5F", true, "A 05 ok          section info 1 (global) ??"},
        MeaningCase{"78 06 05 25 1F", true, "A 05 ok          section info 1 (global) ??"},
        MeaningCase{"78 06 05 29 20", true, "A 05 ok          section info 3 (poly) ??"},
        MeaningCase{"78 06 05 2D 00", true, "A 05 ok          section info 2 (global) ??"},
        MeaningCase{"78 06 05 34", true, "A 05 ok          current notes"},
        MeaningCase{"78 06 05 35", true, "A 05 ok      [1e PID] unknown sub command 35"},
        MeaningCase{"78 06 41", true, "A -  ok      [1e] unknown sub command 41"},
        MeaningCase{"7C 06 05 18", true, "A 05 ok      module insertion"},
        MeaningCase{"7C 06 05 21", true, "A 05 ok      SEQ zoom in/out"},
        MeaningCase{"7C 06 05 22", true, "A 05 ok      [1f PID] : unknown sub command 22"},
        MeaningCase{"7C 06 50", true, "A -  ok      new patch"},
        MeaningCase{"7C 06 51", true, "A -  ok      [1f] : unknown sub command 51"}),
    MeaningCaseName);

// Fewer than three bytes give empty texts without an exception, unlike a longer message that
// breaks off before a value it needs.
TEST_F(FilterReset, ShortPayloadsAndFilteredOpcodesGiveNoTexts) {
    for (const char *p : {"", "50", "50 06"}) {
        const TInterpretation r = InterpretSysex(Bytes(p));
        EXPECT_EQ(r.Meaning, "") << p;
        EXPECT_EQ(r.Hex, "") << p;
    }
    SetMessageFilterBit(0x14, true);
    // The filter works on opcodes, so the single bit 0x14 silences all four first bytes 50 to 53,
    // one for each slot.
    for (int cmd = 0x50; cmd <= 0x53; ++cmd)
        EXPECT_EQ(InterpretSysex(ByteArray{static_cast<std::uint8_t>(cmd), 0x06, 0x05, 0x39, 0x37}).Meaning, "");
    SetMessageFilterBit(0x14, false);
    // With the bit cleared, the same message is described again.
    EXPECT_NE(InterpretSysex(Bytes("50 06 05 39 37")).Meaning, "");
}

// The filter is an array of 32-bit words covering bits 0 to 255. Setting or clearing one bit must
// leave the others in place, and a number outside that range throws.
TEST_F(FilterReset, FilterBitsKeepTheirNeighboursAndHighBitsNeverMatch) {
    SetMessageFilterBit(200, true);
    SetMessageFilterBit(0, true);
    SetMessageFilterBit(0, false);
    EXPECT_TRUE(MessageFilterContains(200));
    EXPECT_FALSE(MessageFilterContains(0));
    // 200 = 6 * 32 + 8, so it is bit 8 of word 6, and the word holds nothing else.
    EXPECT_EQ(MessageFilter[6], 1u << 8);
    // Opcode 0 still gets its text: its own bit was cleared, and bit 200 lies beyond any opcode,
    // since a byte without its two low bits gives at most 63.
    EXPECT_NE(InterpretSysex(Bytes("00 06 00 03 04")).Meaning, "");
    EXPECT_THROW(SetMessageFilterBit(256, true), ERangeError);
    // The top bit of a word, where a signed shift could go wrong; bit 0, cleared above, must stay
    // clear.
    SetMessageFilterBit(31, true);
    EXPECT_EQ(MessageFilter[0], 0x80000000u);
}

// A message that breaks off throws and leaves no partial text. "5C 06 05 25 00 00" ends at index
// 5, for example, while the knob number is read at index 6.
TEST_F(FilterReset, ReadingBeyondTheEndAbandonsTheMessage) {
    // Each row needs a payload one byte longer than the highest index it reads.
    for (const char *p : {"4C 06 05", "4C 06 05 40 02 01 00", "4C 06 05 43 02 01 00 40", "50 06 05 05 01 02 03",
                          "50 06 05 07", "5C 06 05 25 00 00", "5C 06 41 0A 01 02", "5C 06 41", "78 06 05 10 00"}) {
        // Filled beforehand, so the empty strings below prove that the call cleared them before it
        // threw. The overload that returns its result could not show this.
        std::string meaning = "old", hex = "old";
        // The view points into a temporary array, which lives until the end of the full expression
        // and so outlasts the call.
        EXPECT_THROW(InterpretSysex(ByteView(Bytes(p)), meaning, hex), ERangeError) << p;
        EXPECT_EQ(meaning, "") << p;
        EXPECT_EQ(hex, "") << p;
    }
}

// A handler runs only once its message has been read to the end, so it never receives values from
// a message that was abandoned.
TEST_F(FilterReset, FailedMessagesFireNothingWhileCompleteOnesFireAfterTheirText) {
    int voiceCounts = 0;
    // The handler is global and refers to a local, and FilterReset does not clear it, so the test
    // must do so itself before it returns.
    OnVoiceCounts = [&](u8, u8, u8, u8) { ++voiceCounts; };
    // Three of the four counts are present; the fourth would be at index 7, one past the end.
    EXPECT_THROW(InterpretSysex(Bytes("50 06 05 05 01 02 03")), ERangeError);
    EXPECT_EQ(voiceCounts, 0);
    // The same message with its fourth count and checksum 0D fires the handler exactly once.
    InterpretSysex(Bytes("50 06 05 05 01 02 03 04 0D"));
    EXPECT_EQ(voiceCounts, 1);
    OnVoiceCounts = nullptr;
}

} // namespace
