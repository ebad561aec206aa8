// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK input's clock and its cycle accounting, driven with made-up cycles and no server.
#include "CycleAccount.h"
#include "FrameClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {
// Frames of a 48 kHz server with 256-frame cycles, and JACK's estimates of their start times.
constexpr std::uint32_t kRate = 48'000, kPeriod = 256;
constexpr std::int64_t kCycleNs = 5'333'333; // 256 frames
constexpr std::int64_t kWakeNs = 300'000;    // a callback begins this long after its cycle

std::int64_t FramesNs(std::uint64_t frames) {
    return static_cast<std::int64_t>(frames * 1'000'000'000ull / kRate);
}

// A cycle JACK estimates to start at estimateNs, whose callback began at entryNs.
TCycleEstimate Cycle(std::uint32_t first, std::int64_t estimateNs, std::int64_t entryNs) {
    TCycleEstimate c;
    c.First = first;
    c.Rate = kRate;
    c.Period = kPeriod;
    c.StartNs = estimateNs;
    c.EntryNs = entryNs;
    return c;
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
    for (std::uint32_t cycle = 0; cycle < 400; ++cycle) {
        const std::uint32_t first = cycle * kPeriod;
        const std::int64_t start = t0 + static_cast<std::int64_t>(cycle) * kCycleNs;
        std::int64_t estimate = start, entry = start + kWakeNs;
        if (cycle == 100)
            estimate += 30'000'000, entry += 30'000'000; // the late wake-up taken as the cycle's start
        if (cycle == 101)
            estimate -= 26'000'000; // and the next one moved back by almost the whole stall
        for (const std::uint32_t offset : {0u, 17u, 255u}) {
            const std::int64_t ns = clock.Stamp(first + offset, Cycle(first, estimate, entry));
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
    for (std::uint32_t cycle = 0; cycle < 20; ++cycle) {
        const std::int64_t estimate =
            t0 + static_cast<std::int64_t>(cycle) * kCycleNs + (cycle >= 10 ? 12'000'000 : 0);
        const std::int64_t ns =
            clock.Stamp(cycle * kPeriod, Cycle(cycle * kPeriod, estimate, estimate + kWakeNs));
        ASSERT_GE(ns, last);
        last = ns;
        if (cycle >= 12) {
            EXPECT_NEAR(ns, estimate, kCycleNs) << "cycle " << cycle;
        }
    }
}

// A late cycle throws JACK's estimate ahead of the cycle's start, after its callback began: such an
// estimate is never anchored on, neither first nor later. A server that stalled without counting
// frames: real time ran on 75 ms while JACK's estimates lag it, catching up by 0.4 ms a cycle; the
// times follow them forward as they catch up, and never step back.
TEST(FrameClock, EstimatesThrownAheadAreNotAnchoredOn) {
    TFrameClock clock;
    const std::int64_t t0 = 1'000'000'000;
    // The first cycle's estimate lies 20 ms after its callback began.
    std::int64_t last = clock.Stamp(0, Cycle(0, t0 + 20'000'000, t0 + kWakeNs));
    EXPECT_LE(last, t0 + kWakeNs);
    for (std::uint32_t cycle = 1; cycle < 600; ++cycle) {
        std::int64_t start = t0 + static_cast<std::int64_t>(cycle) * kCycleNs;
        std::int64_t estimate = start;
        if (cycle == 50 || cycle == 51)
            estimate += 20'000'000; // thrown ahead, twice in a row
        if (cycle >= 100) {
            start += 75'000'000;
            estimate = start - std::max<std::int64_t>(75'000'000 - 400'000 * std::int64_t{cycle - 100}, 0);
        }
        const std::int64_t ns =
            clock.Stamp(cycle * kPeriod, Cycle(cycle * kPeriod, estimate, start + kWakeNs));
        ASSERT_GE(ns, last) << "cycle " << cycle;
        if (cycle < 100) {
            EXPECT_NEAR(ns, start, 1'000'000) << "cycle " << cycle;
        }
        if (cycle > 400) {
            EXPECT_NEAR(ns, start, kCycleNs / 2 + 100'000) << "cycle " << cycle; // then slewed
        }
        if (cycle >= 100) {
            EXPECT_LE(ns - last, 2 * kCycleNs) << "cycle " << cycle; // forward in steps of under a period
        }
        last = ns;
    }
}

// Two inputs on one server stamp through one clock, each from its own thread and at its own pace:
// a frame is the same time whichever input stamps it, and whenever; also across the wrap of the
// 32-bit frame counter.
TEST(FrameClock, AFrameIsTheSameTimeForEveryReader) {
    TFrameClock clock;
    const std::int64_t t0 = 1'000'000'000;
    const std::uint32_t base = 0xFFFFFFFFu - 50 * kPeriod;
    std::vector<std::int64_t> first(200), second(200);
    // The first reader stamps each cycle when it comes; the second one lags ten cycles behind and
    // stamps the cycles it reads with the same (jittered) estimates.
    const auto estimate = [&](std::uint32_t cycle) {
        const std::int64_t start = t0 + static_cast<std::int64_t>(cycle) * kCycleNs;
        return Cycle(base + cycle * kPeriod, start + (cycle % 7) * 40'000 - 120'000, start + kWakeNs);
    };
    for (std::uint32_t cycle = 0; cycle < 210; ++cycle) {
        if (cycle < 200)
            first[cycle] = clock.Stamp(base + cycle * kPeriod + 100, estimate(cycle));
        if (cycle >= 10)
            second[cycle - 10] = clock.Stamp(base + (cycle - 10) * kPeriod + 100, estimate(cycle - 10));
    }
    for (std::uint32_t cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(first[cycle], second[cycle]) << "cycle " << cycle;
        if (cycle > 0) {
            EXPECT_NEAR(first[cycle] - first[cycle - 1], kCycleNs, 6'000) << "cycle " << cycle;
        }
    }
}

// A new rate anchors anew, forward only: a server restarted at another rate cannot send times
// back.
TEST(FrameClock, ANewRateAnchorsForwardOnly) {
    TFrameClock clock;
    const std::int64_t a = clock.Stamp(1000, Cycle(1000, 5'000'000'000, 5'000'000'000));
    TCycleEstimate other = Cycle(1100, 4'000'000'000, 4'000'000'000);
    other.Rate = 44'100;
    const std::int64_t b = clock.Stamp(1100, other);
    EXPECT_GE(b, a + FramesNs(100));
    other.First = 1100 + 256;
    const std::int64_t c = clock.Stamp(1100 + 441, other);
    EXPECT_NEAR(c - b, 10'000'000, 20'000); // 441 frames at 44.1 kHz, within the slew
}

namespace {
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::pair<std::uint32_t, Bytes>>;

// A cycle's messages as a port buffer would hold them.
class TFakeEvents final : public ICycleEvents {
public:
    explicit TFakeEvents(Events events) : Events_(std::move(events)) {}
    std::uint32_t Count() const override { return static_cast<std::uint32_t>(Events_.size()); }
    bool Get(std::uint32_t index, TEvent &event) const override {
        event.Offset = Events_[index].first;
        event.Bytes = Events_[index].second.data();
        event.Size = Events_[index].second.size();
        return true;
    }

private:
    Events Events_;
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

constexpr std::uint64_t kPeriodUs = 5333;

// The ring's entries in short: "m<offset>" a message, "loss <kind> <cycles>", "verdict <kind>".
std::string Kind(TJump j) {
    switch (j) {
    case TJump::None:
        return "none";
    case TJump::Missed:
        return "missed";
    case TJump::Skipped:
        return "skipped";
    case TJump::MayHave:
        return "may";
    case TJump::Pending:
        return "pending";
    }
    return "?";
}

class CycleAccountTest : public ::testing::Test {
protected:
    // One cycle starting at frame `first` (the 32-bit counter) with these messages; its callback
    // begins lateUs after JACK's estimate of its start and takes durationUs.
    bool Cycle(std::uint32_t first, Events events = {}, std::int64_t lateUs = 300,
               std::uint64_t durationUs = 50, bool timesKnown = true) {
        const TCycleInfo info = Info(first, lateUs, timesKnown);
        const TFakeEvents view(std::move(events));
        const bool wrote = Account->Take(info, view, Ring);
        Account->EndCycle(info.EntryUs + durationUs);
        return wrote;
    }
    bool Idle(std::uint32_t first) {
        const TCycleInfo info = Info(first, 300, true);
        const bool wrote = Account->Idle(info, Ring);
        Account->EndCycle(info.EntryUs + 50);
        return wrote;
    }
    static TCycleInfo Info(std::uint32_t first, std::int64_t lateUs, bool timesKnown) {
        TCycleInfo info;
        info.FirstFrame = first;
        info.Frames = kPeriod;
        info.Rate = kRate;
        info.TimesKnown = timesKnown;
        info.CycleUs = 1'000'000 + static_cast<std::uint64_t>(first) * 1'000'000 / kRate;
        info.NextUs = info.CycleUs + kPeriodUs;
        info.EntryUs = static_cast<std::uint64_t>(static_cast<std::int64_t>(info.CycleUs) + lateUs);
        return info;
    }
    std::vector<std::string> Told() {
        std::vector<std::string> told;
        for (const auto &e : Ring.Drain()) {
            const TCycleRecord &r = e.Record;
            if (r.Kind == TCycleRecord::Message)
                told.push_back("m" + std::to_string(r.First + r.Offset));
            else if (r.Kind == TCycleRecord::Verdict)
                told.push_back("verdict " + Kind(r.Jump));
            else
                told.push_back("loss " + Kind(r.Jump) + " " + std::to_string(r.MissedFrames / kPeriod) + " " +
                               std::to_string(r.Dropped));
        }
        return told;
    }

    std::unique_ptr<TCycleAccount> Account = std::make_unique<TCycleAccount>();
    TFakeRing Ring;
};

const Bytes kNote = {0x90, 0x3C, 0x40};
const Bytes kOther = {0x80, 0x3C, 0x00};

// The 32-bit frame counter wraps after a day at 48 kHz: the cycles follow on past it, and no
// cycle is taken for missed.
TEST_F(CycleAccountTest, TheFrameCounterWrapsWithoutAGap) {
    const std::uint32_t start = 0xFFFFFFFFu - 3 * kPeriod + 1;
    for (std::uint32_t k = 0; k < 8; ++k)
        EXPECT_TRUE(Cycle(start + k * kPeriod, {{10, kNote}}));
    const auto entries = Ring.Drain();
    ASSERT_EQ(entries.size(), 8u);
    for (std::uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(entries[k].Record.Kind, TCycleRecord::Message);
        EXPECT_EQ(entries[k].Record.First, start + k * kPeriod);
        EXPECT_EQ(entries[k].Record.Offset, 10u);
        EXPECT_EQ(entries[k].Message, kNote);
    }
    EXPECT_EQ(Account->Lost(), 0u);
}

// A jump of the frame counter is told once, before what follows it, as what it was: cycles the
// callback missed (it began before the cycle it reads, or the last one ran on past its cycle's
// end, or JACK ran it again for the cycle after the jump) are a loss; cycles skipped by everyone
// (the callback ran once and on time after them) are not; without JACK's cycle times they may be
// either. A jump alone, without messages, wakes the reader too.
TEST_F(CycleAccountTest, AJumpIsToldAsWhatItWas) {
    using Texts = std::vector<std::string>;
    const struct {
        const char *What;
        std::int64_t LateUs;          // of the callback after the jump
        std::uint64_t LastDurationUs; // of the callback before it
        bool AgainAfter;              // JACK runs the callback again for the same cycle
        bool TimesKnown;
        Texts Expected;
    } cases[] = {
        {"held up inside the callback", -60'000, 50, false, true, {"loss missed 3 0", "m1280", "m1536"}},
        {"the last callback overran", 300, 20'000, false, true, {"loss missed 3 0", "m1280", "m1536"}},
        {"run again for the same cycle",
         300,
         50,
         true,
         true,
         {"loss pending 3 0", "m1280", "verdict missed", "m1536"}},
        {"skipped by the graph",
         2'100,
         50,
         false,
         true,
         {"loss pending 3 0", "m1280", "verdict skipped", "m1536"}},
        {"no cycle times", 300, 50, false, false, {"loss may 3 0", "m1280", "m1536"}},
    };
    // jackd runs a callback again also for a sender that ran twice, and not always for one that
    // was late: a jump the callback did not plainly cause may have lost messages.
    const struct {
        const char *What;
        std::int64_t LateUs;
        std::uint64_t LastDurationUs;
        Texts Expected;
    } jackd[] = {
        {"held up inside the callback", -60'000, 50, {"loss missed 3 0", "m1280", "m1536"}},
        {"on time", 2'100, 50, {"loss may 3 0", "m1280", "m1536"}},
    };
    for (const auto &c : jackd) {
        SCOPED_TRACE(std::string("jackd: ") + c.What);
        Account = std::make_unique<TCycleAccount>();
        Account->SetRerunTells(false);
        Cycle(0, {});
        Cycle(kPeriod, {}, 300, c.LastDurationUs);
        Cycle(5 * kPeriod, {{0, kNote}}, c.LateUs);
        Cycle(5 * kPeriod, {{0, kNote}});
        Cycle(6 * kPeriod, {{0, kNote}});
        EXPECT_EQ(Told(), c.Expected);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        Account = std::make_unique<TCycleAccount>();
        Cycle(0, {});
        Cycle(kPeriod, {}, 300, c.LastDurationUs, c.TimesKnown);
        EXPECT_TRUE(Cycle(5 * kPeriod, {{0, kNote}}, c.LateUs, 50, c.TimesKnown));
        if (c.AgainAfter)
            Cycle(5 * kPeriod, {{0, kNote}}, c.LateUs + 10, 50, c.TimesKnown);
        Cycle(6 * kPeriod, {{0, kNote}}, 300, 50, c.TimesKnown);
        EXPECT_EQ(Told(), c.Expected);
    }
}

// JACK running the callback again for the same cycle (the same first frame): what was taken then
// is not taken twice, what the buffer holds beyond it is, and a buffer written anew is taken
// whole. The same messages in the cycles after a jump are new ones: a sender that writes the same
// message every cycle loses none.
TEST_F(CycleAccountTest, TheSameCycleAgainTakesOnlyWhatIsNew) {
    Cycle(0, {{0, kNote}});
    Cycle(0, {{0, kNote}});              // read again
    Cycle(0, {{0, kNote}, {9, kOther}}); // the sender added one
    Cycle(kPeriod, {{0, kNote}});
    Cycle(kPeriod, {{0, kOther}});           // written anew
    Cycle(4 * kPeriod, {{0, kNote}}, 2'100); // skipped by the graph
    Cycle(5 * kPeriod, {{0, kNote}});
    Cycle(6 * kPeriod, {{0, kNote}});
    EXPECT_EQ(Told(), (std::vector<std::string>{"m0", "m9", "m256", "m256", "loss pending 2 0", "m1024",
                                                "verdict skipped", "m1280", "m1536"}));
}

// Stopped, the callback takes nothing, and starting again counts afresh: the stop is no jump. A
// verdict owed when it stopped is still told.
TEST_F(CycleAccountTest, IdleCyclesTakeNothingAndAreNoJump) {
    Cycle(0, {{0, kNote}});
    Cycle(4 * kPeriod, {{0, kNote}}, 2'100);
    EXPECT_TRUE(Idle(5 * kPeriod));
    EXPECT_FALSE(Idle(6 * kPeriod));
    Cycle(40 * kPeriod, {{3, kNote}});
    EXPECT_EQ(Told(),
              (std::vector<std::string>{"m0", "loss pending 3 0", "m1024", "verdict skipped", "m10243"}));
}

// A ring without room drops the messages and counts them; the drop is told before the next
// message once there is room, and nothing is taken past an untold loss.
TEST_F(CycleAccountTest, WhatTheRingCannotHoldIsCountedAndToldLater) {
    Ring.Capacity = sizeof(TCycleRecord) + kNote.size();
    Cycle(0, {{0, kNote}, {5, kNote}, {9, kNote}});
    EXPECT_EQ(Account->Lost(), 2u);
    EXPECT_EQ(Told(), std::vector<std::string>{"m0"});
    Cycle(kPeriod, {{1, kNote}}); // room for the loss alone
    EXPECT_EQ(Account->Lost(), 3u);
    Ring.Capacity = 1 << 20;
    Cycle(2 * kPeriod, {{1, kNote}});
    EXPECT_EQ(Told(), (std::vector<std::string>{"loss none 0 2", "loss none 0 1", "m513"}));
}
} // namespace
