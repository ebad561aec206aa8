// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics of a session of 1 M messages: on the worker's threads (as the History window counts
// them) and in one thread, with no filter, a cheap filter and a filter that reads every row's text.

#include "StatsScan.h"

#include "TestBytes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kMessages = 1'000'000;

// Weighted like a working session: status lights and parameter traffic dominate, with a few channel
// messages, gaps and unknown messages among them.
const THistoryStore &Session() {
    static const THistoryStore *const store = [] {
        const std::pair<const char *, int> kinds[] = {
            {"F0 33 50 06 05 39 37 F7", 6},                                  // lights
            {"F0 33 4D 06 05 40 02 01 00 40 F7", 4},                         // parameter change
            {"F0 33 52 06 05 3A 01 02 03 04 05 06 07 08 09 0A 11 F7", 3},    // VU / SEQ
            {"F0 33 50 06 05 05 01 02 03 04 0D F7", 1},                      // voice counts
            {"F0 33 5C 06 05 26 13 43 F7", 1},                               // knob assign change
            {"F0 33 5C 06 41 0A 01 02 03 56 F7", 1},                         // request patch
            {"F0 33 14 00 00 F7", 1},                                        // unknown opcode
            {"F0 33 58 06 00 00 00 01 F7", 1},                               // ack
            {"F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D F7", 1}, // patch settings
            {"90 3C 40", 2},
            {"B0 07 64", 2},
        };
        std::vector<TMyMidiEvent> cycle;
        for (const auto &[hex, weight] : kinds) {
            const ByteArray b = Bytes(hex);
            for (int i = 0; i < weight; ++i)
                cycle.push_back(b[0] == 0xF0 ? TMyMidiEvent::Sysex(b)
                                             : TMyMidiEvent::Short(b[0], b[1], b[2]));
        }
        auto *s = new THistoryStore;
        for (std::uint64_t n = 0; n < kMessages; ++n) {
            const std::uint64_t timeUs = n * 33;
            if (n % 10'000 == 9'999) {
                s->Add(1, timeUs, TMyMidiEvent::Gap(TGapKind::Dropped, 3, 0));
                continue;
            }
            s->Add(static_cast<std::uint8_t>(n % 3 == 0 ? 0 : 1), timeUs, cycle[n % cycle.size()]);
        }
        return s;
    }();
    return *store;
}

TDisplayFilter Filter(const char *text) {
    TDisplayFilter f;
    f.Parse(text);
    return f;
}

const char *const kFilters[] = {"", "nm kind:14,13/40", "change"};

void BM_StatsWorker(benchmark::State &state) {
    const TDisplayFilter filter = Filter(kFilters[state.range(0)]);
    const THistorySnapshot snapshot = Session().Snapshot();
    state.SetLabel(std::string("filter '") + kFilters[state.range(0)] + "'");
    for (auto _ : state) {
        TStatsWorker worker;
        std::uint64_t total = 0;
        worker.Start(filter, snapshot, 0, 0,
                     [&](TStatsCounts c, THistoryNumber, bool) { total = c.Stats.Total(); });
        worker.Wait();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(kMessages));
}
BENCHMARK(BM_StatsWorker)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void BM_StatsOneThread(benchmark::State &state) {
    const TDisplayFilter filter = Filter(kFilters[state.range(0)]);
    const THistorySnapshot snapshot = Session().Snapshot();
    state.SetLabel(std::string("filter '") + kFilters[state.range(0)] + "'");
    for (auto _ : state) {
        TStatsScan scan(filter, snapshot);
        scan.Run();
        benchmark::DoNotOptimize(scan.Stats().Total());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(kMessages));
}
BENCHMARK(BM_StatsOneThread)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
