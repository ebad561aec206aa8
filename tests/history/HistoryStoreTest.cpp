// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A note-on whose data bytes and time tell its number, so any row can be checked by its number.
TMyMidiEvent Numbered(std::uint64_t n) {
    return TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(n & 0x7F),
                               static_cast<std::uint8_t>(n >> 7 & 0x7F));
}

void ExpectNumbered(const THistoryRow &row) {
    ASSERT_EQ(row.View.Size, 3u);
    EXPECT_EQ(row.TimeUs, row.Number * 10);
    EXPECT_EQ(row.View.Bytes[1], (row.Number - 1) & 0x7F);
    EXPECT_EQ(row.View.Bytes[2], (row.Number - 1) >> 7 & 0x7F);
}

void AddNumbered(THistoryStore &store, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t n = store.EndNumber();
        store.Add(static_cast<std::uint8_t>(n & 1), n * 10, Numbered(n - 1));
    }
}

std::vector<std::uint8_t> Piece(std::size_t size, bool opens, bool ends) {
    std::vector<std::uint8_t> b(size, 0x11);
    if (opens)
        b.front() = 0xF0;
    if (ends)
        b.back() = 0xF7;
    return b;
}

TEST(HistoryStore, KeepsEveryEventAsTaken) {
    THistoryStore store;
    const TMyMidiEvent sysex = TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    const TMyMidiEvent gap = TMyMidiEvent::Gap(TGapKind::MissedCycles, 2, 10'700);
    store.Add(1, 1'000, sysex);
    store.Add(0, 1'500, TMyMidiEvent::Short(0xC3, 0x05));
    store.Add(1, 2'000, gap, true);
    store.Add(0, 2'500, TMyMidiEvent::Short(0xFA));
    ASSERT_EQ(store.FirstNumber(), 1u);
    ASSERT_EQ(store.EndNumber(), 5u);
    EXPECT_EQ(store.FirstTimeUs(), 1'000u);
    EXPECT_NE(store.WallClockStartUs(), 0);

    const THistoryRow r1 = store.Row(1), r2 = store.Row(2), r3 = store.Row(3), r4 = store.Row(4);
    EXPECT_EQ(r1.SourceIndex(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(r1.View.Bytes, r1.View.Bytes + r1.View.Size), sysex.SysexBytes);
    EXPECT_EQ(r1.Event().SysexBytes, sysex.SysexBytes);
    EXPECT_EQ(r1.Event().TimeStampUs, 1'000u);
    EXPECT_EQ(r2.SourceIndex(), 0);
    EXPECT_EQ(r2.View.Size, 2u);
    EXPECT_EQ(r2.Event().StatusByte, 0xC3);
    EXPECT_EQ(r2.Event().DataByte1, 0x05);
    EXPECT_FALSE(r2.Live);
    EXPECT_TRUE(r3.IsGap());
    EXPECT_TRUE(r3.Live);
    EXPECT_EQ(r3.View.GapKind, TGapKind::MissedCycles);
    EXPECT_EQ(r3.View.GapCount, 2u);
    EXPECT_EQ(r3.View.GapSpanUs, 10'700u);
    EXPECT_EQ(GapText(1, r3.Event()), "gap: missed 2 JACK cycles (10.7 ms)");
    EXPECT_EQ(r4.View.Size, 1u);
    EXPECT_EQ(r4.TimeUs, 2'500u);
}

// A sysex event without bytes (an empty one in a MIDI file) is kept and read back as one.
TEST(HistoryStore, KeepsAnEmptySysex) {
    THistoryStore store;
    store.Add(1, 3, TMyMidiEvent::Sysex({}));
    const THistoryRow row = store.Row(1);
    EXPECT_EQ(row.View.Size, 0u);
    const TMyMidiEvent e = row.Event();
    EXPECT_EQ(e.StatusByte, 0xF0);
    EXPECT_TRUE(e.SysexBytes.empty());
}

TEST(HistoryStore, NumbersThePiecesOfALongSysexPerSide) {
    THistoryStore store;
    store.Add(1, 0, TMyMidiEvent::Sysex(Piece(4096, true, false)));
    store.Add(0, 0, TMyMidiEvent::Sysex(Piece(4096, true, false)));
    store.Add(1, 0, TMyMidiEvent::Sysex(Piece(4096, false, false)));
    store.Add(0, 0, TMyMidiEvent::Sysex(Piece(10, false, true)));
    store.Add(1, 0, TMyMidiEvent::Sysex(Piece(10, false, true)));
    store.Add(1, 0, TMyMidiEvent::Sysex(Piece(8, true, true)));
    std::vector<int> pieces;
    for (THistoryNumber n = 1; n < store.EndNumber(); ++n)
        pieces.push_back(store.Row(n).View.Piece);
    EXPECT_EQ(pieces, (std::vector<int>{1, 1, 2, 2, 3, 1}));
}

TEST(HistoryStore, DropsTheOldestChunksAtItsLimitAndNumbersOn) {
    THistoryStore store(std::uint64_t{kMinHistoryLimitMiB} << 20);
    const std::uint64_t added = 600'000; // 9.6 MB of records: well past the limit
    AddNumbered(store, added);
    EXPECT_EQ(store.EndNumber(), added + 1);
    EXPECT_GT(store.DroppedCount(), 0u);
    EXPECT_EQ(store.FirstNumber(), store.DroppedCount() + 1);
    EXPECT_LE(store.MemoryBytes(), store.LimitBytes());
    EXPECT_GT(store.MemoryBytes(), store.LimitBytes() / 2);
    ExpectNumbered(store.Row(store.FirstNumber()));
    ExpectNumbered(store.Row(store.EndNumber() - 1));
    EXPECT_EQ(store.FirstTimeUs(), 10u); // the session's first event, although it went

    // A lower limit drops at once; the newest rows stay.
    const std::uint64_t before = store.Count();
    store.SetLimitBytes(1); // raised to the least limit
    EXPECT_EQ(store.LimitBytes(), std::uint64_t{kMinHistoryLimitMiB} << 20);
    EXPECT_EQ(store.Count(), before);
    store.SetLimitBytes(std::uint64_t{kDefaultHistoryLimitMiB} << 20);
    AddNumbered(store, 10);
    EXPECT_EQ(store.Count(), before + 10);
}

TEST(HistoryStore, ShortMessagesCostSixteenBytesOfRecord) {
    THistoryStore store;
    AddNumbered(store, 1'000'000);
    EXPECT_LE(store.MemoryBytes(), 1'000'000u * 17);
}

TEST(HistoryStore, SysexLargerThanAChunkIsKept) {
    THistoryStore store;
    std::vector<std::uint8_t> big(THistoryChunk::kBytes + 100, 0x22);
    big.front() = 0xF0;
    big.back() = 0xF7;
    store.Add(1, 5, TMyMidiEvent::Short(0x90, 1, 2));
    store.Add(1, 6, TMyMidiEvent::Sysex(big));
    store.Add(1, 7, TMyMidiEvent::Short(0x80, 1, 0));
    const THistoryRow row = store.Row(2);
    EXPECT_EQ(std::vector<std::uint8_t>(row.View.Bytes, row.View.Bytes + row.View.Size), big);
    EXPECT_EQ(store.Row(3).View.Bytes[0], 0x80);
}

TEST(HistoryStore, ANewSessionStartsAtOneWithItsWallClock) {
    THistoryStore store;
    AddNumbered(store, 5);
    const THistorySnapshot old = store.Snapshot();
    store.NewSession(1'700'000'000'000'000);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.FirstNumber(), 1u);
    EXPECT_EQ(store.Snapshot().Count(), 0u);
    store.Add(1, 70, TMyMidiEvent::Short(0xFC));
    EXPECT_EQ(store.EndNumber(), 2u);
    EXPECT_EQ(store.WallClockStartUs(), 1'700'000'000'000'000);
    EXPECT_EQ(store.FirstTimeUs(), 70u);
    EXPECT_EQ(store.Row(1).View.Bytes[0], 0xFC);
    // What was taken before still reads as it was.
    ASSERT_EQ(old.Count(), 5u);
    ExpectNumbered(old.Row(5));
}

// A reader on another thread sees whole rows only, also while the oldest chunks go.
TEST(HistoryStore, SnapshotsReadWhileTheWriterAddsAndDrops) {
    THistoryStore store(std::uint64_t{kMinHistoryLimitMiB} << 20);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> checked{0};
    std::thread reader([&] {
        while (!done.load()) {
            const THistorySnapshot s = store.Snapshot();
            std::uint64_t expect = s.FirstNumber();
            s.ForEach(s.FirstNumber(), s.EndNumber(), [&](const THistoryRow &row) {
                ASSERT_EQ(row.Number, expect++);
                ExpectNumbered(row);
            });
            ASSERT_EQ(expect, s.EndNumber());
            checked += s.Count();
        }
    });
    AddNumbered(store, 2'000'000);
    done = true;
    reader.join();
    EXPECT_GT(store.DroppedCount(), 0u);
    EXPECT_GT(checked.load(), 0u);
}

} // namespace
