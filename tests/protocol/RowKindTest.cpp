// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowKind.h"
#include "Interpreter.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

struct KindCase {
    const char *Payload; // without 0xF0, the header byte and 0xF7
    bool AddChecksum;
    const char *Kind;
};

const char *kSynthPlain =
    "7C 06 41 00 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 07";
const char *kSynthStatus =
    "78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 03 "
    "43 01 10 00 14 08 02 00 00 00 3D";

// One message of each entry of the catalogue, the rows for any other value included.
const KindCase kCatalogue[] = {
    {"14 00 00", false, "05"},
    {"03 06 00 03 04", false, "00/00"},
    {"00 06 01 02 07", false, "00/01"},
    {"00 06 09", false, "00/09"},
    {"4E 06 07 2F 01 01 02 03", false, "13/2F"},
    {"4D 06 05 40 02 01 00 40", false, "13/40"},
    {"4F 06 41 43 00 04 05 06 01", false, "13/43"},
    {"4C 06 05 11", false, "13/11"},
    {"50 06 05 05 01 02 03 04 0D", false, "14/05"},
    {"51 06 05 07 0B", true, "14/07"},
    {"51 06 05 09 02", true, "14/09"},
    {"50 06 05 39 37", false, "14/39"},
    {"52 06 05 3A", true, "14/3A"},
    {"53 06 05 40 03 01 02 03", true, "14/40"},
    {"50 06 05 77", true, "14/77"},
    {"58 06 00 00 00", true, "16"},
    {"5C 06 05 20", true, "17/20"},
    {"5C 06 05 25 00 00 11", true, "17/25"},
    {"5C 06 05 26 13", true, "17/26"},
    {"5C 06 05 32 01 07", true, "17/32"},
    {"5C 06 05 34 00 01 02 03", true, "17/34"},
    {"5C 06 05 4B 01", true, "17/4B"},
    {"5C 06 05 4F 00", true, "17/4F"},
    {"5C 06 05 50", true, "17/50"},
    {"5C 06 05 51", true, "17/51"},
    {"5C 06 05 53 02", true, "17/53"},
    {"5C 06 05 54", true, "17/54"},
    {"5D 06 05 55", true, "17/55"},
    {"5C 06 05 56 01 3C", true, "17/56"},
    {"5C 06 05 68", true, "17/68"},
    {"5D 06 05 70", true, "17/70"},
    {"5C 06 05 7E", true, "17/7E"},
    {"5C 06 41 07 0B", true, "17/P41/07"},
    {"5C 06 41 09 03", true, "17/P41/09"},
    {"5C 06 41 0A 01 02 03", true, "17/P41/0A"},
    {"5E 06 41 14 01 02", true, "17/P41/14"},
    {"5C 06 41 33", true, "17/P41/33"},
    {"5C 06 44", true, "17/P44"},
    {"5C 06 45", true, "17/P45"},
    {"70 06 05 7F", true, "1C/7F"},
    {"71 06 60", true, "1C/P60"},
    {"74 06 3F 01", true, "1D/01"},
    {"74 06 40", true, "1D/P40"},
    {kSynthStatus, false, "1E/01"},
    {"7A 06 05 10 12 30 00 7F 44 15 46 00 64 55 28", true, "1E/10"},
    {"78 06 05 25 20", true, "1E/25"},
    {"78 06 05 29 20", true, "1E/29"},
    {"78 06 05 2D 00", true, "1E/2D"},
    {"78 06 05 34", true, "1E/34"},
    {"78 06 05 35", true, "1E/35"},
    {"78 06 41", true, "1E/P41"},
    {"7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28", true, "1F/10"},
    {"7C 06 05 18", true, "1F/18"},
    {"7C 06 05 21", true, "1F/21"},
    {"7C 06 05 22", true, "1F/22"},
    {kSynthPlain, false, "1F/P41"},
    {"7C 06 50", true, "1F/P50"},
    {"7C 06 51", true, "1F/P51"},
};

ByteArray Payload(const KindCase &c) {
    ByteArray p = Bytes(c.Payload);
    return c.AddChecksum ? WithChecksum(p) : p;
}

ByteArray Message(const ByteArray &payload) {
    ByteArray m(payload.size() + 3);
    m[0] = 0xF0;
    m[1] = 0x33;
    std::copy(payload.begin(), payload.end(), m.begin() + 2);
    m.back() = 0xF7;
    return m;
}

TRowKind KindOf(const ByteArray &bytes) {
    TEventView v;
    v.SourceIndex = 1;
    v.Bytes = bytes.data();
    v.Size = static_cast<std::uint32_t>(bytes.size());
    return RowKind(v);
}

TEST(RowKind, EachCatalogueEntryHasItsOwnKindAndTheSlotItsMeaningShows) {
    MessageFilter = {};
    std::set<std::string> seen;
    for (const KindCase &c : kCatalogue) {
        const ByteArray payload = Payload(c);
        const TRowKind kind = KindOf(Message(payload));
        EXPECT_EQ(kind.View(), c.Kind) << c.Payload;
        EXPECT_TRUE(seen.insert(std::string(kind.View())).second) << "kind " << c.Kind << " twice";
        const std::string meaning = InterpretSysex(payload).Meaning;
        ASSERT_FALSE(meaning.empty()) << c.Payload;
        EXPECT_EQ(kind.Slot, meaning[0]) << c.Payload << ": " << meaning;
    }
    const struct {
        ByteArray Bytes;
        const char *Kind;
    } channel[] = {
        {{0x80, 0x3C, 0x00}, "note-off"},          {{0x91, 0x3C, 0x40}, "note-on"},
        {{0xA2, 0x3C, 0x10}, "poly-key-pressure"}, {{0xB3, 0x07, 0x64}, "control-change"},
        {{0xC4, 0x05}, "program-change"},          {{0xD5, 0x30}, "channel-pressure"},
        {{0xEF, 0x00, 0x40}, "pitch-bend"},
    };
    for (const auto &c : channel) {
        const TRowKind kind = KindOf(c.Bytes);
        EXPECT_EQ(kind.View(), c.Kind);
        EXPECT_EQ(kind.Slot, 0) << c.Kind;
        EXPECT_TRUE(seen.insert(c.Kind).second) << "kind " << c.Kind << " twice";
    }
}

// The kind is read from the tables without writing the meaning: every message cut short, at every
// length, must have a kind exactly when the interpreter gives it a meaning.
TEST(RowKind, HasAKindExactlyWhenTheInterpreterGivesAMeaning) {
    MessageFilter = {};
    for (const KindCase &c : kCatalogue) {
        const ByteArray payload = Payload(c);
        for (std::size_t n = 0; n <= payload.size(); ++n) {
            const ByteArray cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
            bool meaning = false;
            try {
                meaning = !InterpretSysex(cut).Meaning.empty();
            } catch (const ERangeError &) {
            }
            EXPECT_EQ(!KindOf(Message(cut)).Empty(), meaning) << c.Payload << " cut to " << n << " bytes";
        }
    }
}

// Unknown is what the dispatch reached, not what the text says: "select (dir??=...)" and the
// section infos with "??" are entries of the catalogue.
TEST(RowKind, UnknownWhereTheCatalogueHasNoEntry) {
    MessageFilter = {};
    const std::set<std::string> unknown = {"05",        "00/09",  "13/11",  "14/77",  "17/7E",
                                           "17/P41/33", "17/P45", "1C/7F",  "1C/P60", "1D/01",
                                           "1D/P40",    "1E/35",  "1E/P41", "1F/22",  "1F/P51"};
    for (const KindCase &c : kCatalogue) {
        const TRowKind kind = KindOf(Message(Payload(c)));
        EXPECT_EQ(kind.Unknown, unknown.count(c.Kind) == 1) << c.Kind;
    }
    EXPECT_FALSE(KindOf({0x90, 0x3C, 0x40}).Unknown);
}

TEST(RowKind, RowsWithoutAMeaningHaveNone) {
    MessageFilter = {};
    ByteArray synthCut = Bytes(kSynthStatus);
    synthCut.resize(30); // its unpacked settings end inside the status information
    const ByteArray cases[] = {
        {0xF2, 0x01, 0x02},                     // a system message
        {0xFA},                                 // a real-time message
        {0xF0, 0x33, 0x50, 0x06, 0xF7},         // sysex too short
        {0xF0, 0xF7},                           // sysex too short
        Message(Bytes("4C 06 05 40 02 01 00")), // cut short: a range error
        Message(Bytes("7C 06 41 00 22")),       // synth settings cut short
        Message(synthCut),                      // the status information cut short
        {0x11, 0x22, 0x33, 0xF7},               // a later piece of a long sysex
    };
    for (const ByteArray &bytes : cases) {
        const TRowKind kind = KindOf(bytes);
        EXPECT_TRUE(kind.Empty()) << kind.View();
        EXPECT_EQ(kind.Slot, 0);
    }
    // The same message filtered out of the grids keeps its kind: the kinds ignore the filter.
    SetMessageFilterBit(0x13, true);
    EXPECT_EQ(KindOf(Message(Bytes("4D 06 05 40 02 01 00 40"))).View(), "13/40");
    MessageFilter = {};
}

} // namespace
