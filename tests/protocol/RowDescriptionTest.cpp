// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowDescription.h"
#include "Interpreter.h"
#include "Notifications.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The view points into the caller's array and copies nothing, so the array must outlive every use
// of the view. Piece 1 means a whole message or the start of one; higher numbers are
// continuations.
TEventView View(const ByteArray &bytes, std::uint8_t source = 1, std::uint16_t piece = 1) {
    TEventView v;
    v.SourceIndex = source;
    v.Bytes = bytes.data();
    v.Size = static_cast<std::uint32_t>(bytes.size());
    v.Piece = piece;
    return v;
}

TEST(DescribeRow, EveryEventHasACellThatSaysWhatItIs) {
    const struct {
        ByteArray Bytes;
        std::uint16_t Piece;
        const char *Size, *Cell, *Hex;
    } cases[] = {
        {Bytes("F0 33 50 06 05 39 37 F7"), 1, "8", "A 05 ok      NM info lights - 8 bytes",
         "F0 33 50 06 05 39 37 F7 "},
        {Bytes("91 3C 40"), 1, "3", "note on", "91 3C 40 "},
        {Bytes("C2 05"), 1, "2", "program change", "C2 05 "},
        {Bytes("F2 01 02"), 1, "3", "system message F2", "F2 01 02 "},
        {Bytes("FA"), 1, "1", "system message FA", "FA "},
        {Bytes("F0 33 50 06 F7"), 1, "5", "sysex too short", "F0 33 50 06 F7 "},
        {Bytes(""), 1, "0", "sysex too short", ""},
        {Bytes("F0 33 4C 06 05 40 02 01 00 F7"), 1, "10", "range error", "F0 33 4C 06 05 40 02 01 00 F7 "},
        {Bytes("11 22 33 F7"), 2, "4", "sysex piece 2 (continued)", "11 22 33 F7 "},
        {Bytes("11 22 33"), 7, "3", "sysex piece 7 (continued)", "11 22 33 "},
    };
    // One TRowTexts serves all rows and the gap below, so text that DescribeRow failed to replace
    // would show up in the next comparison.
    TRowTexts t;
    for (const auto &c : cases) {
        DescribeRow(View(c.Bytes, 0, c.Piece), t);
        EXPECT_STREQ(t.Source, "pc");
        EXPECT_EQ(t.Size, c.Size) << c.Cell;
        EXPECT_EQ(t.Cell, c.Cell);
        EXPECT_EQ(t.Hex, c.Hex) << c.Cell;
    }

    TEventView gap;
    gap.SourceIndex = 1;
    gap.GapKind = TGapKind::Unavailable;
    // 4,200,000 microseconds are shown as 4.2 s. The gap has no bytes, so the size and hex left by
    // the last row must be emptied.
    gap.GapSpanUs = 4'200'000;
    DescribeRow(gap, t);
    EXPECT_STREQ(t.Source, "NM");
    EXPECT_EQ(t.Cell, "gap: nm not available for 4.2 s");
    EXPECT_EQ(t.Size, "");
    EXPECT_EQ(t.Hex, "");
}

TEST(DescribeRow, ColumnsComeFromTheInterpreterNotFromTheCell) {
    const struct {
        const char *Message, *Slot, *Pid, *Checksum, *Words;
    } cases[] = {
        {"F0 33 50 06 05 39 37 F7", "A", "05", "ok", "NM info lights - 8 bytes"},
        {"F0 33 50 06 05 39 00 F7", "A", "05", "[37-00]", "NM info lights - 8 bytes"},
        {"F0 33 03 06 00 03 04 F7", "-", "-", "-", "I Am req   vers = 3.04"},
        {"F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 4C F7", "C", "05", "[7D-4C]",
         "patch settings See tabsheet 'Slot C'"},
    };
    TRowTexts t;
    for (const auto &c : cases) {
        const ByteArray bytes = Bytes(c.Message);
        DescribeRow(View(bytes), t);
        EXPECT_EQ(t.Slot, c.Slot) << c.Message;
        EXPECT_EQ(t.Pid, c.Pid) << c.Message;
        EXPECT_EQ(t.Checksum, c.Checksum) << c.Message;
        EXPECT_EQ(t.Words, c.Words) << c.Message;
        // The slot, pid and checksum columns take 2, 3 and 8 characters, padding included, so the
        // words start at 13. With a shorter cell, substr would throw.
        EXPECT_EQ(t.Cell.substr(13), c.Words) << c.Message;
    }
    // A row without a meaning has no columns; its words are its cell.
    const ByteArray note = Bytes("90 3C 40");
    DescribeRow(View(note), t);
    // The joined string is empty only if all three columns are, so this also catches values left
    // over from the patch row described just before.
    EXPECT_EQ(t.Slot + t.Pid + t.Checksum, "");
    EXPECT_EQ(t.Words, "note on");
}

// Describing stored rows must leave the grids' filter and the sheets' notifications alone.
TEST(DescribeRow, IgnoresTheMessageFilterAndFiresNothing) {
    int fired = 0;
    OnVoiceCounts = [&](u8, u8, u8, u8) { ++fired; };
    OnPatchSettings = [&](auto...) { ++fired; };
    // The filter bit is the first payload byte without its two low bits: 0x50 shifted right by two
    // is 0x14, so this covers the voice count message. The patch message, 0x7E, falls under 0x1F.
    SetMessageFilterBit(0x14, true);
    const ByteArray voices = Bytes("F0 33 50 06 05 05 01 02 03 04 0D F7");
    const ByteArray patch = Bytes("F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 4C F7");
    TRowTexts t;
    DescribeRow(View(voices), t);
    EXPECT_EQ(t.Cell, "- 05 ok      NM info voice counts (#1,#2,#3,#4)");
    DescribeRow(View(patch), t);
    EXPECT_EQ(t.Words, "patch settings See tabsheet 'Slot C'");
    EXPECT_EQ(fired, 0);
    // The grids' path still fires and filters.
    EXPECT_EQ(InterpretSysex(Bytes("50 06 05 05 01 02 03 04 0D")).Meaning, "");
    MessageFilter = {};
    InterpretSysex(Bytes("50 06 05 05 01 02 03 04 0D"));
    // One call, not two: the filtered message above gave neither a meaning nor a notification, and
    // only the one after the reset fired.
    EXPECT_EQ(fired, 1);
    // Both listeners refer to the local counter, so they must be removed before the function
    // returns.
    OnVoiceCounts = nullptr;
    OnPatchSettings = nullptr;
}

} // namespace
