// SPDX-License-Identifier: GPL-3.0-or-later
// Both inputs of a capture merged by time in its recording.

#include "SmfTestSupport.h"

#include <tuple>

using namespace smftest;

namespace {

class CaptureMerge : public TSmfTest {};

// Times to the microsecond; the two inputs' events are merged by time however late one input is
// taken after the other (each input's own order kept, equal times too): an event waits until the
// other input has a later one or is known to be drained past it, 3 s at most. One that still
// comes behind what is written keeps its input's order and is written after a marked gap, never
// with a silently clamped time. Gaps are markers that read back as gaps.
TEST_F(CaptureMerge, MergesTheInputsByTimeAndMarksWhatComesTooLate) {
    const std::string path = (Dir / "us.mid").string();
    using Rec = std::vector<std::tuple<int, std::uint64_t, int>>;
    const auto key = [](const TMyMidiEvent &e) {
        return e.IsGap() ? -static_cast<int>(e.GapKind) : e.DataByte1;
    };
    const auto read = [&] {
        Rec r;
        ReadSmfFile(path, 1, [&](TCaptureEvent &&e) {
            EXPECT_EQ(e.Event.TimeStampUs, e.TimeUs);
            r.emplace_back(e.SourceIndex, e.TimeUs, key(e.Event));
        });
        return r;
    };
    const auto note = [](std::uint8_t k) { return TMyMidiEvent::Short(0x90, k, 0x40); };
    TCaptureWriter w;
    w.Open(path);
    // The window took 325 ms of nm before any of pc (its thread was held up with both busy).
    for (std::uint8_t i = 0; i < 14; ++i)
        w.AddUs(1, 25'000u * (i + 1), note(i));
    w.FlushSettled(350'000);
    EXPECT_EQ(read(), Rec{}) << "nm was written before pc could say what came in between";
    for (std::uint8_t i = 0; i < 14; ++i)
        w.AddUs(0, 25'000u * (i + 1) + 1, note(static_cast<std::uint8_t>(100 + i)));
    w.AddUs(1, 1'000'000, TMyMidiEvent::Gap(TGapKind::MissedCycles, 2, 10'667));
    w.FlushSettled(1'000'000);
    Rec expected;
    for (std::uint8_t i = 0; i < 14; ++i) {
        expected.emplace_back(1, 25'000u * (i + 1), i);
        expected.emplace_back(0, 25'000u * (i + 1) + 1, 100 + i);
    }
    EXPECT_EQ(read(), expected) << "the pc events of the 325 ms were not put between nm's";

    // pc's queue was found empty at 1.2 s: nm's gap and what follows up to there go; a pc event
    // stamped before that which still comes is written after them, marked late.
    w.SetDrainedUpTo(0, 1'200'000);
    w.AddUs(1, 1'100'000, note(20));
    w.FlushSettled(1'300'000);
    w.AddUs(0, 1'050'000, note(120));
    w.AddUs(0, 1'060'000, note(121));
    w.AddUs(1, 1'400'000, note(21));
    w.Flush();
    expected.emplace_back(1, 1'000'000, -static_cast<int>(TGapKind::MissedCycles));
    expected.emplace_back(1, 1'100'000, 20);
    expected.emplace_back(0, 1'100'000, -static_cast<int>(TGapKind::Late));
    expected.emplace_back(0, 1'100'000, 120);
    expected.emplace_back(0, 1'100'000, 121);
    expected.emplace_back(1, 1'400'000, 21);
    EXPECT_EQ(read(), expected);

    // A silent input holds the other back 3 s at most.
    for (std::uint32_t i = 0; i < 5; ++i)
        w.AddUs(1, 2'000'000 + 1'000'000u * i, note(static_cast<std::uint8_t>(30 + i)));
    w.FlushSettled(6'000'000);
    const Rec held = read();
    ASSERT_EQ(held.size(), expected.size() + 2);
    EXPECT_EQ(std::get<2>(held.back()), 31);
    w.Finish();

    // The finished form keeps the gaps in their inputs' tracks, with their texts.
    std::vector<std::string> texts;
    ReadSmfFile(path, 1, [&](TCaptureEvent &&e) {
        if (e.Event.IsGap())
            texts.push_back(GapText(static_cast<std::uint8_t>(e.SourceIndex), e.Event));
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"gap: missed 2 JACK cycles (10.7 ms)",
                                               "gap: pc event recorded 50.0 ms late"}));
}

} // namespace
