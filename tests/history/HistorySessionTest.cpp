// SPDX-License-Identifier: GPL-3.0-or-later
// The live holdback in front of the History's store: two inputs taken by turns end up in the store
// by time, an event later than the holdback is kept at its own time and marked late, and the times
// searched for (Find, the plot's click) still land on the row meant.

#include "HistorySession.h"
#include "TrafficCounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kStartNs = 1'000'000'000; // both inputs started at 1 s on the steady clock

TMyMidiEvent Note(std::uint8_t key, std::uint64_t atUs) {
    TMyMidiEvent e;
    e.StatusByte = 0x90;
    e.DataByte1 = key;
    e.DataByte2 = 0x40;
    e.TimeStampUs = static_cast<std::uint32_t>(atUs);
    return e;
}

// The store as "source:key@ms" with " late" where marked.
std::string Stored(const THistorySession &h) {
    std::string out;
    const THistorySnapshot s = h.Store.Snapshot();
    s.ForEach(s.FirstNumber(), s.EndNumber(), [&](const THistoryRow &r) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(r.SourceIndex()) + ":" + std::to_string(r.View.Bytes[1]) + "@" +
               std::to_string((r.TimeUs - kStartNs / 1000) / 1000) + (r.Late ? " late" : "");
    });
    return out;
}

using TInputs = THistorySession::TInputState[2];
const TInputs kBothOpen = {{true, false}, {true, false}};

TEST(HistoryHoldback, TwoInputsTakenByTurnsAreStoredByTime) {
    THistorySession h;
    // nm's reader delivered first, although pc's events are earlier.
    const std::int64_t now = kStartNs / 1000 + 50'000;
    h.TakeLive(1, kStartNs, Note(1, 20'000), now);
    h.TakeLive(1, kStartNs, Note(2, 40'000), now);
    EXPECT_GE(h.ReleaseHeld(now, kBothOpen), now) << "nm waits: pc may bring earlier events";
    EXPECT_EQ(Stored(h), "");
    h.TakeLive(0, kStartNs, Note(3, 10'000), now);
    h.TakeLive(0, kStartNs, Note(4, 30'000), now);
    // pc has passed 30 ms: everything up to there goes; nm's 40 ms waits for pc to pass it.
    const std::int64_t due = h.ReleaseHeld(now, kBothOpen);
    EXPECT_EQ(Stored(h), "0:3@10 1:1@20 0:4@30");
    EXPECT_EQ(due, now + THistorySession::kHoldUs) << "the last one waits the holdback at most";
    EXPECT_EQ(h.ReleaseHeld(due, kBothOpen), -1);
    EXPECT_EQ(Stored(h), "0:3@10 1:1@20 0:4@30 1:2@40");
}

TEST(HistoryHoldback, WhatLetsAnEventGoBeforeTheHoldbackEnds) {
    const std::int64_t now = kStartNs / 1000 + 500'000;
    const struct {
        const char *Why;
        THistorySession::TInputState Pc;
        std::int64_t AtUs;
        bool Goes;
    } cases[] = {
        {"pc is closed", {false, false}, 450'000, true},
        {"pc drained, the event older than the margin", {true, true}, 399'000, true},
        {"pc drained, the event within the margin", {true, true}, 450'000, false},
        {"pc busy", {true, false}, 100'000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        THistorySession h;
        h.TakeLive(1, kStartNs, Note(1, static_cast<std::uint64_t>(c.AtUs)), now);
        const TInputs inputs = {c.Pc, {true, false}};
        h.ReleaseHeld(now, inputs);
        EXPECT_EQ(h.Store.Count(), c.Goes ? 1u : 0u);
    }
}

TEST(HistoryHoldback, AnEventLaterThanTheHoldbackKeepsItsTimeAndIsMarkedLate) {
    THistorySession h;
    std::int64_t now = kStartNs / 1000 + 1'000'000;
    for (std::uint8_t k = 1; k <= 3; ++k)
        h.TakeLive(1, kStartNs, Note(k, 900'000 + k * 10'000), now);
    now += THistorySession::kHoldUs; // pc's reader is held up past the holdback
    EXPECT_EQ(h.ReleaseHeld(now, kBothOpen), -1);
    // Its events come now, earlier than what is stored: at the end, at their own times, marked.
    h.TakeLive(0, kStartNs, Note(7, 200'000), now);
    h.TakeLive(0, kStartNs, Note(8, 300'000), now);
    h.TakeLive(0, kStartNs, Note(9, 950'000), now);
    h.ReleaseHeld(now + THistorySession::kHoldUs, kBothOpen);
    EXPECT_EQ(Stored(h), "1:1@910 1:2@920 1:3@930 0:7@200 late 0:8@300 late 0:9@950");

    // Find's time and the plot's click: a late row counts where it stands, not at its own time.
    const THistorySnapshot s = h.Store.Snapshot();
    const struct {
        std::uint64_t Ms;
        THistoryNumber Row;
    } lookups[] = {{0, 1}, {915, 2}, {930, 3}, {940, 6}, {950, 6}, {951, 7}};
    for (const auto &l : lookups)
        EXPECT_EQ(FirstRowAtOrAfter(s, static_cast<std::uint64_t>(kStartNs / 1000) + l.Ms * 1000), l.Row)
            << l.Ms << " ms";
}

TEST(HistoryHoldback, ANewSessionDropsWhatWaitsWithTheRest) {
    THistorySession h;
    const std::int64_t now = kStartNs / 1000;
    h.TakeLive(1, kStartNs, Note(1, 0), now);
    h.StartLiveSession();
    EXPECT_EQ(h.HeldCount(), 0u);
    h.TakeLive(0, kStartNs, Note(2, 0), now);
    h.ReleaseAllHeld();
    EXPECT_EQ(Stored(h), "0:2@0") << "nothing of the session before, and not late";
}

} // namespace
