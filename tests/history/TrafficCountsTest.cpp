// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficCounts.h"
#include "FilterRows.h"
#include "StatsScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The bins as text: "bin:pc/nm[gaps]" for each bin with anything in it.
std::string Bins(const TTrafficCounts &t) {
    std::string out = std::to_string(t.BinUs());
    out += "us:";
    for (std::size_t b = 0; b < t.BinCount(); ++b) {
        if (t.Count(0, b) == 0 && t.Count(1, b) == 0 && t.GapBits(b) == 0)
            continue;
        out += ' ';
        out += std::to_string(b);
        out += ':';
        out += std::to_string(t.Count(0, b));
        out += '/';
        out += std::to_string(t.Count(1, b));
        if (t.GapBits(b)) {
            out += 'g';
            out += std::to_string(t.GapBits(b));
        }
    }
    return out;
}

TEST(TrafficCounts, CountsEachSourcePerMillisecondWithGapsOverTheirSpan) {
    TTrafficCounts t(10'000'000);
    t.Add(1, 10'000'000);
    t.Add(1, 10'000'999);
    t.Add(0, 10'001'000);
    t.Add(0, 9'000'000);            // before the origin: in the first bin
    t.AddGap(1, 10'005'500, 2'000); // not available for 2 ms before it: bins 3 to 5
    t.AddGap(0, 10'007'000, 0);     // dropped events: one bin
    EXPECT_EQ(Bins(t), "1000us: 0:1/2 1:1/0 3:0/0g2 4:0/0g2 5:0/0g2 7:0/0g1");
    EXPECT_EQ(t.Messages(1), 2u);
    EXPECT_EQ(t.Messages(0), 2u);
}

// A long session widens the bins: every message stays counted, in the bin its time falls in.
TEST(TrafficCounts, WidensTheBinsAsTheSessionGrows) {
    std::mt19937_64 random(7);
    std::vector<std::pair<std::uint8_t, std::uint64_t>> messages;
    std::uint64_t at = 500;
    for (int i = 0; i < 20'000; ++i) {
        at += random() % 3'000;
        messages.emplace_back(static_cast<std::uint8_t>(random() & 1), at);
    }
    TTrafficCounts t(500);
    for (const auto &[source, time] : messages)
        t.Add(source, time);
    // About 30 s in bins of 1 ms doubled until they fit: 8 ms.
    EXPECT_EQ(t.BinUs(), 8'000u);
    ASSERT_LE(t.BinCount(), TTrafficCounts::kMaxBins);
    std::vector<std::uint32_t> expected[2];
    expected[0].assign(t.BinCount(), 0);
    expected[1].assign(t.BinCount(), 0);
    for (const auto &[source, time] : messages)
        ++expected[source][(time - 500) / t.BinUs()];
    for (std::size_t b = 0; b < t.BinCount(); ++b) {
        ASSERT_EQ(t.Count(0, b), expected[0][b]) << b;
        ASSERT_EQ(t.Count(1, b), expected[1][b]) << b;
    }
}

// What the worker's parts and a following window rely on: an early part in narrow bins and a late
// one in wide bins join into what one count of both gives.
TEST(TrafficCounts, PartsAppendedAreTheWhole) {
    TTrafficCounts whole(0), early(0), late(0);
    for (std::uint64_t i = 0; i < 3'000; ++i) {
        const std::uint64_t time = i * i * 3; // sparse at the end: the late part widens alone
        const auto source = static_cast<std::uint8_t>(i % 3 == 0);
        whole.Add(source, time);
        (i < 1'000 ? early : late).Add(source, time);
        if (i % 500 == 499) {
            whole.AddGap(source, time, 40'000);
            (i < 1'000 ? early : late).AddGap(source, time, 40'000);
        }
    }
    ASSERT_LT(early.BinUs(), late.BinUs());
    early.Append(late);
    EXPECT_EQ(Bins(early), Bins(whole));
    EXPECT_EQ(early.Messages(1), 1'000u);
}

// Rates are counts over the drawn bin's whole width: the bin the session ends in, which its last
// message only just entered, reads like every other bin with one message, not like a burst.
TEST(TrafficCounts, RatesAreOverWholeBinsTheLastOneToo) {
    TTrafficCounts t(0);
    for (std::uint64_t ms = 50; ms < 1000; ms += 100)
        t.Add(1, ms * 1000);
    t.Add(1, 1'000'500); // the session's last message, just inside bin 10 of 100 ms
    t.Add(0, 420'000);
    t.AddGap(0, 730'000, 0);
    const std::vector<double> nm = t.Rates(1, 100), pc = t.Rates(0, 100);
    ASSERT_EQ(nm.size(), 11u);
    for (std::size_t b = 0; b < nm.size(); ++b)
        EXPECT_DOUBLE_EQ(nm[b], 10.0) << b;
    EXPECT_DOUBLE_EQ(pc[4], 10.0);
    EXPECT_DOUBLE_EQ(pc[5], 0.0);
    EXPECT_EQ(t.Gaps(100), (std::vector<bool>{false, false, false, false, false, false, false, true, false,
                                              false, false}));
    // In bins as wide as the counts' own: every message at 1000/s, the last too.
    const std::vector<double> fine = t.Rates(1, 1);
    EXPECT_DOUBLE_EQ(fine.back(), 1000.0);
    EXPECT_DOUBLE_EQ(fine[50], 1000.0);

    // The fewest bins, doubled, of which at most `most` cover the span.
    const struct {
        std::uint64_t SpanUs, Most, Factor;
    } cases[] = {{2'000'000, 20, 128}, {2'000'000, 2000, 1}, {2'000'000, 1999, 2}, {0, 5, 1}, {5'000, 0, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(t.FactorFor(c.SpanUs, c.Most), c.Factor) << c.SpanUs << " in " << c.Most;
}

TEST(TrafficCounts, ScanCountsTheRowsTheFilterShowsAndFindsRowsByTime) {
    THistoryStore store;
    for (std::uint64_t i = 0; i < 4; ++i)
        AddFilterRows(store, 1'000'000 + i * 10'000); // ten rows a microsecond apart every 10 ms
    TDisplayFilter filter;
    ASSERT_TRUE(filter.Parse("nm -kind:13").Ok);
    TStatsScan scan(filter, store.Snapshot(), 0, store.FirstTimeUs());
    scan.Run();
    const TTrafficCounts &t = scan.Counts().Traffic;
    // Per 10 ms: nm's 14/05, control change, range error and sysex piece; the gap is marked.
    EXPECT_EQ(Bins(t), "1000us: 0:0/4g2 10:0/4g2 20:0/4g2 30:0/4g2");

    const THistorySnapshot s = store.Snapshot();
    EXPECT_EQ(FirstRowAtOrAfter(s, 0), 1u);
    EXPECT_EQ(FirstRowAtOrAfter(s, 1'010'000), 11u);
    EXPECT_EQ(FirstRowAtOrAfter(s, 1'010'001), 12u);
    EXPECT_EQ(FirstRowAtOrAfter(s, 1'015'000), 21u);
    EXPECT_EQ(FirstRowAtOrAfter(s, 2'000'000), s.EndNumber());
}

} // namespace
