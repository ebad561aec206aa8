// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK input's clock and its cycle accounting, driven with made-up cycles and no server.
#include "CycleAccount.h"
#include "FrameClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Frames of a 48 kHz server with 256-frame cycles, and JACK's estimates of their start times.
constexpr std::uint32_t kRate = 48'000, kPeriod = 256;
constexpr std::int64_t kCycleNs = 5'333'333; // 256 frames

std::int64_t FramesNs(std::uint64_t frames) {
    return static_cast<std::int64_t>(frames * 1'000'000'000ull / kRate);
}
} // namespace

// Messages are stamped by their frames: gaps within an input exact to the frame, across a late
// cycle whose start JACK's estimate moves back by 26 ms too; times never step back, and follow
// JACK's estimates only slowly.
TEST(FrameClock, GapsAreExactToTheFrameAndTimesNeverStepBack) {
    TFrameClock clock;
    const std::int64_t t0 = 1'000'000'000;
    std::int64_t last = 0;
    std::uint64_t lastFrame = 0;
    for (std::uint64_t cycle = 0; cycle < 400; ++cycle) {
        const std::uint64_t first = cycle * kPeriod;
        std::int64_t estimate = t0 + static_cast<std::int64_t>(cycle) * kCycleNs;
        if (cycle == 100)
            estimate += 30'000'000; // the late wake-up taken as the cycle's start
        if (cycle == 101)
            estimate -= 26'000'000; // and the next one moved back by almost the whole stall
        for (const std::uint32_t offset : {0u, 17u, 255u}) {
            const std::int64_t ns = clock.Stamp(first + offset, first, estimate, kRate, kPeriod);
            ASSERT_GE(ns, last) << "cycle " << cycle;
            if (last != 0) {
                EXPECT_NEAR(ns - last, FramesNs(first + offset - lastFrame), 1'000) << "cycle " << cycle;
            }
            last = ns;
            lastFrame = first + offset;
        }
    }
    // 0.1 % of 2 s at most away from the frames' own time.
    EXPECT_NEAR(last - t0, FramesNs(lastFrame), 2'200'000);
}

// A driver that fell behind and counts anew moves JACK's time ahead of the frames for good: the
// stamps follow within a period, forward.
TEST(FrameClock, JacksTimeRunningAheadForGoodIsFollowedForward) {
    TFrameClock clock;
    const std::int64_t t0 = 1'000'000'000;
    std::int64_t last = 0;
    for (std::uint64_t cycle = 0; cycle < 20; ++cycle) {
        const std::int64_t estimate =
            t0 + static_cast<std::int64_t>(cycle) * kCycleNs + (cycle >= 10 ? 12'000'000 : 0);
        const std::int64_t ns = clock.Stamp(cycle * kPeriod, cycle * kPeriod, estimate, kRate, kPeriod);
        ASSERT_GE(ns, last);
        last = ns;
        if (cycle >= 12) {
            EXPECT_NEAR(ns, estimate, kCycleNs) << "cycle " << cycle;
        }
    }
}

// A new rate anchors anew, forward only: a server restarted at another rate cannot send one
// input's times back.
TEST(FrameClock, ANewRateAnchorsForwardOnly) {
    TFrameClock clock;
    const std::int64_t a = clock.Stamp(1000, 1000, 5'000'000'000, kRate, kPeriod);
    const std::int64_t b = clock.Stamp(1100, 1100, 4'000'000'000, 44'100, kPeriod);
    EXPECT_GE(b, a + FramesNs(100));
    const std::int64_t c = clock.Stamp(1100 + 441, 1100 + 256, 4'000'000'000, 44'100, kPeriod);
    EXPECT_NEAR(c - b, 10'000'000, 20'000); // 441 frames at 44.1 kHz, within the slew
}

namespace {
using Bytes = std::vector<std::uint8_t>;

// A cycle's messages as a port buffer would hold them.
class TFakeEvents final : public ICycleEvents {
public:
    TFakeEvents(std::vector<std::pair<std::uint32_t, Bytes>> events) : Events_(std::move(events)) {}
    std::uint32_t Count() const override { return static_cast<std::uint32_t>(Events_.size()); }
    bool Get(std::uint32_t index, TEvent &event) const override {
        event.Offset = Events_[index].first;
        event.Bytes = Events_[index].second.data();
        event.Size = Events_[index].second.size();
        return true;
    }

private:
    std::vector<std::pair<std::uint32_t, Bytes>> Events_;
};

// A ring of a set size, read back into records.
class TFakeRing final : public ICycleRing {
public:
    struct TEntry {
        TCycleRecord Record;
        Bytes Message;
    };
    std::size_t Capacity = 1 << 20;
    std::size_t WriteSpace() const override { return Capacity - Data_.size(); }
    void Write(const void *data, std::size_t size) override {
        ASSERT_LE(size, WriteSpace());
        const auto *p = static_cast<const std::uint8_t *>(data);
        Data_.insert(Data_.end(), p, p + size);
    }
    std::vector<TEntry> Drain() {
        std::vector<TEntry> out;
        std::size_t at = 0;
        while (at < Data_.size()) {
            TEntry e;
            std::memcpy(&e.Record, Data_.data() + at, sizeof e.Record);
            at += sizeof e.Record;
            e.Message.assign(Data_.begin() + static_cast<std::ptrdiff_t>(at),
                             Data_.begin() + static_cast<std::ptrdiff_t>(at + e.Record.Size));
            at += e.Record.Size;
            out.push_back(std::move(e));
        }
        Data_.clear();
        return out;
    }

private:
    Bytes Data_;
};

class CycleAccountTest : public ::testing::Test {
protected:
    // One cycle starting at frame `first` (the 32-bit counter) with these messages.
    bool Cycle(std::uint32_t first, std::vector<std::pair<std::uint32_t, Bytes>> events = {}) {
        TCycleInfo info;
        info.FirstFrame = first;
        info.Frames = kPeriod;
        info.Rate = kRate;
        info.TimesKnown = true;
        info.CycleUs = 1'000'000 + static_cast<std::uint64_t>(first) * 1'000'000 / kRate;
        info.NextUs = info.CycleUs + 5333;
        info.PeriodUs = 5333.3f;
        const TFakeEvents view(std::move(events));
        return Account.Take(info, &view, Ring);
    }

    TCycleAccount Account;
    TFakeRing Ring;
};

const Bytes kNote = {0x90, 0x3C, 0x40};

// The 32-bit frame counter wraps after a day at 48 kHz: the cycles' frames count on past it, and
// no cycle is taken for missed.
TEST_F(CycleAccountTest, TheFrameCounterWrapsWithoutAGap) {
    const std::uint32_t start = 0xFFFFFFFFu - 3 * kPeriod + 1;
    for (std::uint32_t k = 0; k < 8; ++k)
        EXPECT_TRUE(Cycle(start + k * kPeriod, {{10, kNote}}));
    const auto entries = Ring.Drain();
    ASSERT_EQ(entries.size(), 8u);
    for (std::uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(entries[k].Record.CycleFrame, std::uint64_t{start} + k * kPeriod);
        EXPECT_EQ(entries[k].Record.Frame, std::uint64_t{start} + k * kPeriod + 10);
        EXPECT_EQ(entries[k].Message, kNote);
    }
    EXPECT_EQ(Account.Lost(), 0u);
}

// Cycles JACK ran without the callback are told once, in the first cycle after them and before its
// messages, also when that cycle brings none.
TEST_F(CycleAccountTest, AJumpOfTheFrameCounterIsToldBeforeWhatFollows) {
    Cycle(0, {{0, kNote}});
    EXPECT_TRUE(Cycle(4 * kPeriod)) << "a jump alone wakes the reader";
    Cycle(5 * kPeriod, {{3, kNote}});
    const auto entries = Ring.Drain();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].Record.Size, 0u);
    EXPECT_EQ(entries[1].Record.MissedFrames, 3 * kPeriod);
    EXPECT_EQ(entries[1].Record.CycleFrame, 4u * kPeriod);
    EXPECT_EQ(entries[2].Record.Frame, 5u * kPeriod + 3);
    EXPECT_FALSE(Cycle(6 * kPeriod)) << "nothing to tell";
}

// Right after a jump the callback may run at once again and read the sender's buffer a second
// time: the same messages at the same frames are not taken twice. The same messages in cycles
// without a jump are new ones.
TEST_F(CycleAccountTest, AReReadAfterAJumpIsNotTakenTwice) {
    Cycle(0);
    Cycle(3 * kPeriod, {{0, kNote}});
    Cycle(4 * kPeriod, {{0, kNote}}); // the re-read
    Cycle(5 * kPeriod, {{0, kNote}});
    Cycle(6 * kPeriod, {{0, kNote}});
    int messages = 0;
    for (const auto &e : Ring.Drain())
        messages += e.Record.Size > 0;
    EXPECT_EQ(messages, 3);
}

// A ring without room drops the messages and counts them; the drop is told before the next
// message once there is room, and nothing is taken past an untold loss.
TEST_F(CycleAccountTest, WhatTheRingCannotHoldIsCountedAndToldLater) {
    Ring.Capacity = sizeof(TCycleRecord) + kNote.size();
    Cycle(0, {{0, kNote}, {5, kNote}, {9, kNote}});
    EXPECT_EQ(Account.Lost(), 2u);
    ASSERT_EQ(Ring.Drain().size(), 1u);
    Ring.Capacity = 1 << 20;
    Cycle(kPeriod, {{1, kNote}});
    const auto entries = Ring.Drain();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Record.Dropped, 2u);
    EXPECT_EQ(entries[0].Record.Size, 0u);
    EXPECT_EQ(entries[1].Record.Frame, kPeriod + 1u);
}
} // namespace
