// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterRows.h"
#include "StatsScan.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

TDisplayFilter Filter(const char *text) {
    TDisplayFilter f;
    EXPECT_TRUE(f.Parse(text).Ok) << text;
    return f;
}

TSessionStats Count(const THistoryStore &store, const char *filter = "", THistoryNumber from = 0) {
    TStatsScan scan(Filter(filter), store.Snapshot(), from);
    EXPECT_TRUE(scan.Run());
    return scan.TakeCounts().Stats;
}

// Each line as korvane-decode --stats prints it, in order.
std::vector<std::string> Printed(const std::vector<TStatsLine> &lines) {
    std::vector<std::string> out;
    for (const TStatsLine &l : lines) {
        std::string s;
        AppendStatsLine(s, l);
        out.push_back(s);
    }
    return out;
}

void AddHex(THistoryStore &store, std::uint8_t source, std::uint64_t timeUs, const char *hex) {
    const ByteArray b = Bytes(hex);
    store.Add(source, timeUs,
              b.empty() || b[0] == 0xF0 || b[0] < 0x80
                  ? TMyMidiEvent::Sysex(b)
                  : TMyMidiEvent::Short(b[0], b.size() > 1 ? b[1] : 0, b.size() > 2 ? b[2] : 0));
}

// Every sort of row on a line of its own, most frequent first and ties by source (nm first), then
// kind; the meaning is the first row's cell, the times its first and last row's.
TEST(SessionStats, OneLinePerSourceAndKindInTheirOrder) {
    THistoryStore store;
    AddFilterRows(store, 1000);         // rows 1-10 at 1.000 ms to 1.009 ms
    AddFilterRows(store, 2000);         // rows 11-20 at 2 ms on
    AddHex(store, 1, 5000, "90 3C 40"); // note on from nm too: a line of its own
    AddHex(store, 0, 6000, "90 3C 40");
    const TSessionStats stats = Count(store);
    EXPECT_EQ(stats.Total(), 22u);
    EXPECT_EQ(
        Printed(stats.Sorted()),
        (std::vector<std::string>{
            "pc\tnote-on\t3\t1.003\t6.000\tnote on\n",
            "NM\t(gap)\t2\t1.005\t2.005\tgap: dropped 12 events\n",
            "NM\t(range error)\t2\t1.007\t2.007\trange error\n",
            "NM\t(sysex piece)\t2\t1.008\t2.008\tsysex piece (continued)\n",
            "NM\t13/40\t2\t1.000\t2.000\tB 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64\n",
            "NM\t14/05\t2\t1.002\t2.002\t- 05 ok      NM info voice counts (#1,#2,#3,#4)\n",
            "NM\tcontrol-change\t2\t1.004\t2.004\tcontrol change\n",
            "pc\t(system message F2)\t2\t1.006\t2.006\tsystem message F2\n",
            "pc\t14/3A\t2\t1.009\t2.009\tC 05 ok      NM info VU / SEQ change 1 + 10 bytes\n",
            "pc\t17/P41/0A\t2\t1.001\t2.001\tA -  ok      pm request patch (#1,#2,#3)\n",
            "NM\tnote-on\t1\t5.000\t5.000\tnote on\n",
        }));
    // Lines keep the order of their first rows; the first row's number is where the meaning is from.
    EXPECT_EQ(stats.Lines()[0].Kind, "13/40");
    EXPECT_EQ(stats.Lines()[0].FirstNumber, 1u);
    EXPECT_EQ(stats.Lines().back().FirstNumber, 22u - 1);
}

// Unknown comes from the catalogue's dispatch: a "??" in a known entry's text is not unknown.
TEST(SessionStats, MarksKindsTheCatalogueHasNoEntryFor) {
    const struct {
        const char *Hex;
        const char *Kind;
        bool HasKind, Unknown;
    } cases[] = {
        {"F0 33 14 00 00 F7", "05", true, true},                    // unknown opcode
        {"F0 33 4C 06 05 11 F7", "13/11", true, true},              // unknown sub command
        {"F0 33 5C 06 41 33 1F F7", "17/P41/33", true, true},       // unknown subsub
        {"F0 33 4E 06 07 2F 01 01 02 03 F7", "13/2F", true, false}, // select (dir??=...)
        {"F0 33 79 06 05 25 20 6C F7", "1E/25", true, false},       // section info 1 (poly) ??
        {"F0 33 50 06 F7", "(sysex too short)", false, false},
        {"", "(sysex too short)", false, false}, // an empty sysex
        {"F8", "(system message F8)", false, false},
        {"90 3C 40", "note-on", true, false},
    };
    for (const auto &c : cases) {
        THistoryStore store;
        AddHex(store, 1, 0, c.Hex);
        const TSessionStats stats = Count(store);
        ASSERT_EQ(stats.Lines().size(), 1u) << c.Hex;
        const TStatsLine &line = stats.Lines()[0];
        EXPECT_EQ(line.Kind, c.Kind) << c.Hex;
        EXPECT_EQ(line.HasKind, c.HasKind) << c.Hex;
        EXPECT_EQ(line.Unknown, c.Unknown) << c.Hex << ": " << line.Meaning;
    }
}

TEST(SessionStats, CountsOnlyTheRowsTheFilterShows) {
    THistoryStore store;
    for (int i = 0; i < 3; ++i)
        AddFilterRows(store, 1000 * static_cast<std::uint64_t>(i));
    // Gap rows pass every filter.
    const TSessionStats stats = Count(store, "kind:14 -\"VU\"");
    EXPECT_EQ(stats.Total(), 6u);
    std::vector<std::string> kinds;
    for (const TStatsLine &l : stats.Sorted())
        kinds.push_back(SourceNames[l.SourceIndex] + std::string(" ") + l.Kind + " " +
                        std::to_string(l.Count));
    EXPECT_EQ(kinds, (std::vector<std::string>{"NM (gap) 3", "NM 14/05 3"}));
}

TEST(SessionStats, RateIsTheInverseOfTheMeanTimeBetweenRows) {
    THistoryStore store;
    for (int i = 0; i < 5; ++i) // five rows 250 ms apart: four steps in one second
        AddHex(store, 0, 3'000'000 + 250'000 * static_cast<std::uint64_t>(i), "B0 07 64");
    AddHex(store, 1, 10'000'000, "90 3C 40");
    const TSessionStats stats = Count(store);
    ASSERT_EQ(stats.Lines().size(), 2u);
    EXPECT_DOUBLE_EQ(stats.Lines()[0].RatePerSecond(), 4.0);
    EXPECT_EQ(stats.Lines()[1].RatePerSecond(), 0.0); // a single row has no rate
}

// What the worker's parts and a live session's follow-ups rely on: counting [a, b) and then [b, c)
// gives the same lines as counting [a, c), with the first row's meaning and the last row's time.
TEST(SessionStats, PartsAppendedInOrderAreTheWhole) {
    THistoryStore store;
    for (int i = 0; i < 50; ++i)
        AddFilterRows(store, 100 * static_cast<std::uint64_t>(i));
    const TSessionStats whole = Count(store, "-control");

    TStatsScan head(Filter("-control"), store.Snapshot(), 1);
    head.Limit(237);
    head.Run();
    TSessionStats joined = head.TakeCounts().Stats;
    joined.Append(Count(store, "-control", 237));
    EXPECT_EQ(joined.Total(), whole.Total());
    EXPECT_EQ(Printed(joined.Lines()), Printed(whole.Lines()));

    // In slices, as the window's thread would run it.
    TStatsScan sliced(Filter("-control"), store.Snapshot());
    int slices = 0;
    while (!sliced.Run(33))
        ++slices;
    EXPECT_EQ(slices, 500 / 33);
    EXPECT_EQ(Printed(sliced.Stats().Lines()), Printed(whole.Lines()));

    // Nothing new since the last count: from the end (or past it, after a new session) is nothing.
    EXPECT_EQ(Count(store, "", store.EndNumber()).Total(), 0u);
    EXPECT_EQ(Count(store, "", store.EndNumber() + 5).Total(), 0u);
}

// Each line's peak, "NM note-on 5", in the lines' order.
std::vector<std::string> Peaks(const TSessionStats &stats) {
    std::vector<std::string> out;
    for (const TStatsLine &l : stats.Lines())
        out.push_back(SourceNames[l.SourceIndex] + std::string(" ") + l.Kind + " " +
                      std::to_string(l.PeakCount));
    return out;
}

// The peak is the most rows of a line in one of the fixed seconds from the origin (the session's
// first message), however the rows were split into parts: a second cut by the parts' ends, or a
// part within one second, joins as one.
TEST(SessionStats, PeakIsTheMostRowsInOneSecondAcrossParts) {
    THistoryStore store;
    // The seconds run from 0.5 s: [0.5, 1.5), [1.5, 2.5), ...
    for (const std::uint64_t ms : {500, 1000, 1499, 1500, 1600, 1700, 1800, 2499, 4000})
        AddHex(store, 1, ms * 1000, "90 3C 40");
    for (std::uint64_t ms = 600; ms < 3600; ms += 300) // 3, 4, 3 in the seconds
        AddHex(store, 0, ms * 1000, "B0 07 64");
    AddHex(store, 0, 2'000'000, "F8");
    const std::uint64_t origin = store.FirstTimeUs();
    const auto count = [&](THistoryNumber from, THistoryNumber to) {
        TStatsScan scan(TDisplayFilter(), store.Snapshot(), from, origin);
        scan.Limit(to);
        scan.Run();
        return scan.TakeCounts().Stats;
    };
    const THistoryNumber first = store.FirstNumber(), end = store.EndNumber();
    const TSessionStats whole = count(first, end);
    const std::vector<std::string> expected = {"NM note-on 5", "pc control-change 4",
                                               "pc (system message F8) 1"};
    ASSERT_EQ(Peaks(whole), expected);
    // Two parts split at every row, and three with the middle one anywhere.
    for (THistoryNumber a = first; a <= end; ++a)
        for (THistoryNumber b = a; b <= end; ++b) {
            TSessionStats joined = count(first, a);
            joined.Append(count(a, b));
            joined.Append(count(b, end));
            ASSERT_EQ(Peaks(joined), expected) << "parts at " << a << " and " << b;
        }
    // In slices, as the window's thread runs it.
    TStatsScan sliced(TDisplayFilter(), store.Snapshot(), 0, origin);
    while (!sliced.Run(2)) {
    }
    EXPECT_EQ(Peaks(sliced.Stats()), expected);
    // Without times (raw bytes from a file) a line has no peak.
    TSessionStats untimed;
    untimed.Add(StatsKeyOf(store.Row(1).View), kNoTimeUs);
    untimed.Add(StatsKeyOf(store.Row(1).View), kNoTimeUs);
    EXPECT_EQ(untimed.Lines()[0].PeakCount, 0u);
}

struct DoneWaiter {
    std::mutex M;
    int Calls = 0;
    TSessionStats Stats;
    THistoryNumber End = 0;
    bool Cancelled = false;

    TStatsWorker::TDone Callback() {
        return [this](TStatsCounts counts, THistoryNumber end, bool cancelled) {
            const std::lock_guard lock(M);
            ++Calls;
            Stats = std::move(counts.Stats);
            End = end;
            Cancelled = cancelled;
        };
    }
};

TEST(StatsWorker, TwoThreadsCountWhatOneCounts) {
    THistoryStore store;
    for (int i = 0; i < 60'000; ++i) // 600,000 rows: two parts
        AddFilterRows(store, 20 * static_cast<std::uint64_t>(i));
    DoneWaiter w;
    TStatsWorker worker;
    worker.Start(Filter("-nm"), store.Snapshot(), 0, 0, w.Callback(), 2);
    worker.Wait();
    EXPECT_EQ(w.Calls, 1);
    EXPECT_FALSE(w.Cancelled);
    EXPECT_EQ(w.End, store.EndNumber());
    EXPECT_EQ(worker.Scanned(), worker.Total());
    EXPECT_EQ(Printed(w.Stats.Lines()), Printed(Count(store, "-nm").Lines()));
    EXPECT_EQ(w.Stats.Total(), 5u * 60'000); // four pc rows and the gap of every ten
}

TEST(StatsWorker, CancelEndsTheRunAndSaysSo) {
    THistoryStore store;
    for (int i = 0; i < 200'000; ++i)
        AddFilterRows(store);
    DoneWaiter w;
    TStatsWorker worker;
    worker.Start(Filter("\"no such text\""), store.Snapshot(), 0, 0, w.Callback(), 2);
    worker.Cancel();
    EXPECT_EQ(w.Calls, 1);
    EXPECT_TRUE(w.Cancelled);
    EXPECT_EQ(w.Stats.Total(), 0u);
    EXPECT_LT(worker.Scanned(), worker.Total());

    // A new run after a cancelled one, from a later row.
    DoneWaiter again;
    worker.Start(Filter("kind:14"), store.Snapshot(), 1'000'001, 0, again.Callback());
    worker.Wait();
    EXPECT_FALSE(again.Cancelled);
    EXPECT_EQ(again.Stats.Total(), 3u * 100'000); // 14/05, 14/3A and the gap of each ten rows
}

} // namespace
