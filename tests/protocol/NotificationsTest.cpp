// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestBytes.h"
#include "Interpreter.h"
#include "Notifications.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Records every notification as one line, arguments in decimal.
struct Recorder : ::testing::Test {
    std::vector<std::string> Calls;

    template <class... A> void Add(const char *name, const A &...a) {
        std::ostringstream s;
        s << name;
        ((s << ' ' << Arg(a)), ...);
        Calls.push_back(s.str());
    }
    static std::string Arg(const std::string &v) { return "'" + v + "'"; }
    // The cast makes byte arguments print as numbers instead of characters, and flags as 0 or 1. A
    // std::string goes to the overload above, because a non-template wins over an equally good
    // template.
    template <class T> static std::string Arg(T v) { return std::to_string(static_cast<int>(v)); }

    void SetUp() override {
        // The filter is global state, and a bit left set by another test would suppress the
        // messages used here.
        MessageFilter = {};
        OnSynthSettings = [this](auto... a) { Add("synth", a...); };
        OnPatchSettings = [this](auto... a) { Add("patch", a...); };
        OnVoiceCounts = [this](auto... a) { Add("voices", a...); };
        OnParamChange = [this](auto... a) { Add("param", a...); };
    }
    // The four hooks are globals whose lambdas hold the address of this fixture. Left set, they
    // would be called on a destroyed object by the next test that interprets a message.
    void TearDown() override {
        OnSynthSettings = nullptr;
        OnPatchSettings = nullptr;
        OnVoiceCounts = nullptr;
        OnParamChange = nullptr;
    }
};

const char *kSynthPlain = "7C 06 41 00 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 07";
const char *kSynthStatus = "78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 03 "
                           "43 01 10 00 14 08 02 00 00 00 3D";
// The values follow the unpacked bytes: FE is read as signed and gives -2, and the top bits of A0
// give 1 0 1. After the name, the channel bytes 00, 11, 02 and 13 give the pairs 0 0, 1 1, 0 2 and
// 1 3.
const char *kLab1 = " 1 10 120 1 120 0 1 0 3 -2 1 0 1 'Lab 1' 0 0 1 1 0 2 1 3";
// The 24 bytes after 7C 06 41 hold seven bits each, joined from the highest bit down: 168 bits, or
// these 21 bytes. For example 00 22 5F starts 0000000 0100010 10, which regroups to 00 8A.
const char *kUnpacked = "00 8A F8 78 43 FE A0 4C 61 62 20 31 00 00 00 11 00 02 00 13 00 ";

TEST_F(Recorder, SynthSettingsWithoutStatus) {
    const TInterpretation r = InterpretSysex(Bytes(kSynthPlain));
    EXPECT_EQ(Calls, std::vector<std::string>{std::string("synth 0") + kLab1});
    EXPECT_EQ(r.Meaning, std::string("- -  ok      synth settings ") + kUnpacked);
}

TEST_F(Recorder, SynthSettingsWithStatusFireVoiceCountsAfterwards) {
    const TInterpretation r = InterpretSysex(Bytes(kSynthStatus));
    EXPECT_EQ(Calls, (std::vector<std::string>{std::string("synth 2") + kLab1, "voices 4 2 0 0"}));
    EXPECT_EQ(r.Meaning, "A 05 ok          ext. synth settings slots_active(AB--) active_slot(A) "
                         "voice_counts(#4,#2,#0,#0) 02 8A F8 78 43 FE A0 4C 61 62 20 31 00 00 00 11 00 02 00 13 "
                         "00 07 0C 09 00 05 04 02 00 00 00 ");
}

// Only the settings are packed; the three leading bytes go in as they are. The checksum comes last
// because it covers the packed bytes.
ByteArray SynthMessage(const ByteArray &unpacked, bool withStatus) {
    ByteArray p = withStatus ? ByteArray{0x78, 0x06, 0x05} : ByteArray{0x7C, 0x06, 0x41};
    ByteArray packed = Pack7Bit(unpacked);
    p.insert(p.end(), packed.begin(), packed.end());
    return WithChecksum(p);
}

// A shorter name ends in a zero that is skipped: with 'Lab 1' the zero is at 12 and slot A's byte
// at 13. Sixteen characters leave no such zero to skip, so 23, 25, 27 and 29 are the channel
// bytes, and 1F at 25 gives 1 15.
TEST_F(Recorder, SixteenCharacterNameTakesTheZeroAsChannelByte) {
    ByteArray u = {0x00, 0x8A, 0xF8, 0x78, 0x43, 0xFE, 0xA0};
    for (char c : std::string("ABCDEFGHIJKLMNOP"))
        u.push_back(static_cast<std::uint8_t>(c));
    // k = 23: u[23] = 0x00 is slot A's channel byte, u[25] slot B's ...
    ByteArray tail = {0x00, 0x11, 0x1F, 0x00, 0x02, 0x00, 0x13};
    u.insert(u.end(), tail.begin(), tail.end());
    InterpretSysex(SynthMessage(u, false));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_NE(Calls[0].find("'ABCDEFGHIJKLMNOP' 0 0 1 15 0 2 1 3"), std::string::npos) << Calls[0];
}

TEST_F(Recorder, MissingStatusMarkersAreWordsNotFailures) {
    // The name 'X' ends at index 8, slot A's byte is at 9, and the settings fill 17 bytes, so the
    // status appended below starts at index 17 with its marker 07.
    ByteArray u = {0x02, 0x8A, 0xF8, 0x78, 0x43, 0xFE, 0xA0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        ByteArray Status;
        const char *Text;
    } cases[] = {
        {{0x06}, "[07 expected] "},
        {{0x07, 0x0C, 0x08}, "slots_active(AB--) [09 expected] "},
        {{0x07, 0x0C, 0x09, 0x01, 0x04}, "slots_active(AB--) active_slot(B) [05 expected] "},
    };
    for (const auto &c : cases) {
        Calls.clear();
        ByteArray full = u;
        full.insert(full.end(), c.Status.begin(), c.Status.end());
        const TInterpretation r = InterpretSysex(SynthMessage(full, true));
        EXPECT_NE(r.Meaning.find(std::string("ext. synth settings ") + c.Text), std::string::npos) << r.Meaning;
        EXPECT_EQ(Calls.size(), 1u) << "no voice counts without the markers";
    }
}

TEST_F(Recorder, CutShortStatusFailsAfterSynthSettingsFired) {
    // The markers 07 and 09 are right, but the data stops before the marker 05 and the voice
    // counts. The listener has been called by then, so it can receive settings from a message that
    // ends in an exception.
    ByteArray u = {0x02, 0x8A, 0xF8, 0x78, 0x43, 0xFE, 0xA0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x0C, 0x09};
    EXPECT_THROW(InterpretSysex(SynthMessage(u, true)), ERangeError);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].rfind("synth", 0), 0u);
}

TEST_F(Recorder, PatchSettingsOfSlotC) {
    const TInterpretation r = InterpretSysex(Bytes("7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D"));
    EXPECT_EQ(Calls, std::vector<std::string>{"patch 2 36 96 1 127 2 10 1 3 1 2 1 0 50 1 0 1 0 1 0 1"});
    EXPECT_EQ(r.Meaning, "C 05 ok      patch settings See tabsheet 'Slot C'");
}

TEST_F(Recorder, DividerBarPositionUsesBitSixOfByteEleven) {
    // Bit 6 is worth 4096 and the low four bits 64 each, so 0x4F gives 4096 + 960 = 5056. Bits 4
    // and 5 add nothing, as 0x30 shows.
    const std::pair<std::uint8_t, int> cases[] = {{0x40, 4096}, {0x30, 0}, {0x4F, 4096 + 15 * 64}};
    for (auto [b11, want] : cases) {
        ByteArray p = Bytes("7E 06 05 10 00 00 00 00 00 00 00 00 00 00 00");
        p[11] = b11;
        EXPECT_EQ(DecodePatchSettings(WithChecksum(p)), "See tabsheet 'Slot C'");
    }
    std::uint16_t divider = 0;
    // This replaces the recorder's listener to pick out the fourteenth argument, the divider
    // position, as a number.
    OnPatchSettings = [&](auto... a) { divider = std::get<13>(std::tuple(a...)); };
    for (auto [b11, want] : cases) {
        ByteArray p = Bytes("7E 06 05 10 00 00 00 00 00 00 00 00 00 00 00");
        p[11] = b11;
        DecodePatchSettings(WithChecksum(p));
        EXPECT_EQ(divider, want);
    }
}

// The first message has no checksum: its last byte 40 is the value 64. In the second, the final 0D
// is the checksum and is not passed on.
TEST_F(Recorder, ParamChangeAndVoiceCounts) {
    InterpretSysex(Bytes("4D 06 05 40 02 01 00 40"));
    InterpretSysex(Bytes("50 06 05 05 01 02 03 04 0D"));
    EXPECT_EQ(Calls, (std::vector<std::string>{"param 1 2 1 0 64", "voices 1 2 3 4"}));
}

TEST_F(Recorder, EmptySlotsGiveTheSameTextsAndFireNothing) {
    const TInterpretation withListeners = InterpretSysex(Bytes(kSynthStatus));
    // Calling TearDown by hand empties the four hooks in mid-test. The framework calls it again
    // afterwards, which is harmless because it only assigns nullptr.
    TearDown();
    Calls.clear();
    EXPECT_EQ(InterpretSysex(Bytes(kSynthStatus)).Meaning, withListeners.Meaning);
    InterpretSysex(Bytes("4D 06 05 40 02 01 00 40"));
    EXPECT_TRUE(Calls.empty());
}

} // namespace
