// SPDX-License-Identifier: GPL-3.0-or-later
#include "DescribeMessage.h"
#include "TestBytes.h"
#include "MidiStream.h"

#include <gtest/gtest.h>

namespace {

// One line per delivered event: "90 3C 40" for short messages, "sysex:<count>:<first>..<last>".
std::vector<std::string> Split(const ByteArray &stream) {
    std::vector<std::string> out;
    TMidiStreamSplitter s([&](TMyMidiEvent &&e) {
        char buf[64];
        // A later piece of a long sysex also has StatusByte 0xF0, though its first byte is a data
        // byte, so the printed count and end bytes are what tell pieces apart. The count is tested
        // first because front() and back() need a non-empty array.
        if (e.StatusByte == 0xF0 && e.SysexByteCount)
            std::snprintf(buf, sizeof buf, "sysex:%u:%02X..%02X", e.SysexByteCount, e.SysexBytes.front(),
                          e.SysexBytes.back());
        else
            std::snprintf(buf, sizeof buf, "%02X %02X %02X", e.StatusByte, e.DataByte1, e.DataByte2);
        out.push_back(buf);
    });
    s.Feed(stream);
    // Finish hands over a sysex still open when the input ends, so F0 01 02 gives sysex:3:F0..02.
    // A short message still waiting for data, such as 90 3C, is dropped.
    s.Finish();
    return out;
}

using V = std::vector<std::string>;

TEST(MidiStream, ReceiverRules) {
    const struct {
        const char *In;
        V Out;
    } cases[] = {
        {"90 3C 40 3E 41", {"90 3C 40", "90 3E 41"}},                   // running status
        {"C0 05 06", {"C0 05 00", "C0 06 00"}},                         // one data byte
        {"F8 90 F8 3C FE 40", {"90 3C 40"}},                            // clock and sensing vanish
        {"90 3C FA 40", {"FA 00 00", "90 3C 40"}},                      // real-time inside a message
        {"F0 01 F8 02 F7", {"sysex:4:F0..F7"}},                         // 0xF8 inside a sysex
        {"F0 01 02 90 3C 40", {"sysex:3:F0..02", "90 3C 40"}},          // sysex ended early
        {"F0 01 02", {"sysex:3:F0..02"}},                               // open at the end of input
        {"90 3C 40 F0 01 F7 3C 40", {"90 3C 40", "sysex:3:F0..F7"}},    // sysex cancels running status
        {"90 3C F3 01 3C 40", {"F3 01 00"}},                            // interrupted and cancelled
        {"F2 01 02 F6 F1 05", {"F2 01 02", "F6 00 00", "F1 05 00"}},    // system common
        {"3C 40 90 3C", {}},                                            // stray data, unfinished
        {"F7", {"F7 00 00"}},
    };
    // Split builds a new splitter for each row, so no running status or open sysex carries over
    // from the row before.
    for (const auto &c : cases)
        EXPECT_EQ(Split(Bytes(c.In)), c.Out) << c.In;
}

TEST(MidiStream, LongSysexComesInPiecesOf4096) {
    ByteArray s(10000, 0x11);
    s.front() = 0xF0;
    s.back() = 0xF7;
    EXPECT_EQ(Split(s), (V{"sysex:4096:F0..11", "sysex:4096:11..11", "sysex:1808:11..F7"}));
    // Shortening keeps the leading F0, so only the new last byte has to become F7. The sysex now
    // ends exactly at the piece limit, and no empty second piece may follow.
    s.resize(4096);
    s.back() = 0xF7;
    EXPECT_EQ(Split(s), V{"sysex:4096:F0..F7"});
}

TEST(MidiStream, SplitSysexIntoPieces) {
    ByteArray s(8193, 0x22);
    std::vector<std::size_t> sizes;
    // 8193 is two full pieces and one byte over. The data holds neither F0 nor F7, so the cuts go
    // by count alone, and each piece carries the time stamp passed in.
    SplitSysexIntoPieces(s.data(), s.size(), 7, [&](TMyMidiEvent &&e) {
        sizes.push_back(e.SysexByteCount);
        EXPECT_EQ(e.TimeStampMs, 7u);
    });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1}));
}

// The last row shows a checksum mismatch: F0 33 50 06 05 39 37 00 add up to 0x1EE, whose low seven
// bits are 6E, while the message ends in 00, hence [6E-00]. Its size counts all ten bytes, but its
// hex leaves out F0 33 and F7.
TEST(DescribeMessage, Rows) {
    const struct {
        TMyMidiEvent Event;
        std::uint8_t Source;
        const char *Src, *Size, *Meaning, *Hex;
    } cases[] = {
        {TMyMidiEvent::Short(0x91, 60, 100), 0, "pc", "3", "note on", ""},
        {TMyMidiEvent::Short(0x80, 60, 0), 1, "NM", "3", "note off", ""},
        {TMyMidiEvent::Short(0xA0), 1, "NM", "3", "poly key pressure", ""},
        {TMyMidiEvent::Short(0xB5), 1, "NM", "3", "control change", ""},
        {TMyMidiEvent::Short(0xC0, 5), 1, "NM", "2", "program change", ""},
        {TMyMidiEvent::Short(0xDF, 5), 1, "NM", "2", "channel pressure", ""},
        {TMyMidiEvent::Short(0xE0), 1, "NM", "3", "pitch bend", ""},
        {TMyMidiEvent::Short(0xF1, 5), 1, "NM", "0", "", ""},
        {TMyMidiEvent::Short(0x40), 1, "NM", "0", "", ""},
        {TMyMidiEvent::Sysex(Bytes("F0 00 F7")), 0, "pc", "3", "", ""},
        {TMyMidiEvent::Sysex(Bytes("F0 F7")), 0, "pc", "2", "", ""},
        {TMyMidiEvent::Sysex(Bytes("F0 33 50 06 05 39 37 00 00 F7")), 1, "NM", "10",
         "A 05 [6E-00] NM info lights - 8 bytes", "50 06 05 39 37 00 00 "},
    };
    for (const auto &c : cases) {
        const TMessageTexts t = DescribeMessage(c.Source, c.Event);
        EXPECT_STREQ(t.Source, c.Src);
        EXPECT_EQ(t.Size, c.Size);
        EXPECT_EQ(t.Meaning, c.Meaning);
        EXPECT_EQ(t.Hex, c.Hex);
    }
}

} // namespace
