// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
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

// The store counts what it allocates: its count never falls below what its chunks' blocks really
// take, and that stays within the limit for any traffic, also when long sysex and short messages
// follow each other in phases (each kind used to leave chunks shaped for it behind). A message costs
// at most 24 bytes beside its own bytes.
TEST(HistoryStore, WhatItAllocatesStaysWithinItsLimitForAnyTraffic) {
    constexpr std::uint64_t kLimit = std::uint64_t{8} << 20;
    std::vector<std::uint8_t> dump(900, 0x11); // a 900-byte sysex, as a patch dump sends them
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    const TMyMidiEvent sysex = TMyMidiEvent::Sysex(dump);
    const TMyMidiEvent lights = TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    const TMyMidiEvent gap = TMyMidiEvent::Gap(TGapKind::MissedCycles, 1, 2'000);

    struct TCase {
        const char *Name;
        std::function<void(const std::function<void(const TMyMidiEvent &)> &)> Fill;
    };
    const auto many = [](std::uint64_t n, const TMyMidiEvent &e) {
        return [n, &e](const std::function<void(const TMyMidiEvent &)> &add) {
            for (std::uint64_t i = 0; i < n; ++i)
                add(e);
        };
    };
    const TMyMidiEvent note = TMyMidiEvent::Short(0x90, 0x3C, 0x40);
    // Each fill takes the store past its limit at least twice over.
    const TCase cases[] = {
        {"short messages", many(1'200'000, note)},
        {"long sysex", many(20'000, sysex)},
        {"a mix",
         [&](const auto &add) {
             for (std::uint64_t i = 0; i < 400'000; ++i)
                 add(i % 1000 == 999 ? gap : i % 4 == 0 ? sysex : i % 4 == 1 ? lights : note);
         }},
        {"phases of each after the other",
         [&](const auto &add) {
             for (int round = 0; round < 2; ++round) {
                 many(20'000, sysex)(add);
                 many(1'200'000, note)(add);
             }
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        {
            THistoryStore store(kLimit);
            std::uint64_t mostMapped = 0, mostUncounted = 0;
            c.Fill([&](const TMyMidiEvent &e) {
                store.Add(1, store.EndNumber(), e);
                const std::uint64_t mapped = THistoryChunk::MappedBytes();
                mostMapped = std::max(mostMapped, mapped);
                if (mapped > store.MemoryBytes())
                    mostUncounted = std::max(mostUncounted, mapped - store.MemoryBytes());
            });
            EXPECT_EQ(mostUncounted, 0u) << "the store's count misses blocks it holds";
            EXPECT_LE(mostMapped, kLimit);
            EXPECT_LE(store.MemoryBytes(), kLimit);
            ASSERT_GT(store.DroppedCount(), 0u);
            // The limit is used, not just kept: less than two blocks short of it.
            EXPECT_GT(store.MemoryBytes(), kLimit - 2 * THistoryChunk::kBlockBytes);

            std::uint64_t messageBytes = 0;
            const THistorySnapshot s = store.Snapshot();
            s.ForEach(s.FirstNumber(), s.EndNumber(), [&](const THistoryRow &row) {
                ASSERT_EQ(row.TimeUs, row.Number);
                if (row.View.IsSysex())
                    messageBytes += row.View.Size;
            });
            // Beside the room left in the block being filled.
            EXPECT_LE(store.MemoryBytes() - messageBytes, 24 * store.Count() + THistoryChunk::kBlockBytes);
        }
        EXPECT_EQ(THistoryChunk::MappedBytes(), 0u) << "a store gone leaves blocks behind";
    }
}

// A chunk dropped while a snapshot still reads it stays readable, and its block goes back to the
// system when that snapshot goes.
TEST(HistoryStore, ADroppedChunkIsUnmappedWhenItsLastSnapshotGoes) {
    auto store = std::make_unique<THistoryStore>(std::uint64_t{kMinHistoryLimitMiB} << 20);
    AddNumbered(*store, 100'000);
    auto old = std::make_unique<THistorySnapshot>(store->Snapshot());
    AddNumbered(*store, 400'000); // every row of the snapshot is dropped
    ASSERT_GT(store->FirstNumber(), old->EndNumber());
    EXPECT_GT(THistoryChunk::MappedBytes(), store->MemoryBytes());
    ExpectNumbered(old->Row(1));
    ExpectNumbered(old->Row(old->EndNumber() - 1));
    old.reset();
    EXPECT_LE(THistoryChunk::MappedBytes(), store->MemoryBytes());
    auto kept = std::make_unique<THistorySnapshot>(store->Snapshot());
    store->Clear();
    store.reset();
    ExpectNumbered(kept->Row(kept->EndNumber() - 1)); // the snapshot outlives its store
    kept.reset();
    EXPECT_EQ(THistoryChunk::MappedBytes(), 0u);
}

TEST(HistoryStore, SysexLargerThanAChunkIsKept) {
    THistoryStore store;
    std::vector<std::uint8_t> big(THistoryChunk::kBlockBytes + 100, 0x22);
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
