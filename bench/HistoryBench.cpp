// SPDX-License-Identifier: GPL-3.0-or-later
// The History's store and filter: taking a message, memory per message, resident memory at the
// store's limit, the display filter over 1 M and 10 M messages (on one and two threads), and
// describing a screen of rows anywhere in 10 M.

#include "FilterScan.h"
#include "HistoryStore.h"
#include "RowDescription.h"

#include "TestBytes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TTaken {
    std::uint8_t Source;
    TMyMidiEvent Event;
};

// A working session's traffic, both sides: status lights and parameter changes dominate, with
// notes played on the keyboard and now and then settings and a patch request.
const std::vector<TTaken> &Traffic() {
    static const std::vector<TTaken> traffic = [] {
        const struct {
            std::uint8_t Source;
            const char *Hex;
            int Weight;
        } kinds[] = {
            {1, "F0 33 50 06 05 39 37 F7", 6},                                  // lights
            {0, "F0 33 4D 06 05 40 02 01 00 40 F7", 3},                         // parameter change
            {1, "F0 33 4D 06 05 40 02 01 00 41 F7", 1},                         // its echo
            {1, "F0 33 52 06 05 3A 01 02 03 04 05 06 07 08 09 0A 11 F7", 3},    // VU / SEQ
            {1, "F0 33 50 06 05 05 01 02 03 04 0D F7", 1},                      // voice counts
            {0, "F0 33 5C 06 05 26 13 43 F7", 1},                               // knob assign change
            {0, "F0 33 5C 06 41 0A 01 02 03 56 F7", 1},                         // request patch
            {1, "F0 33 58 06 00 00 00 01 F7", 1},                               // ack
            {1, "F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D F7", 1}, // patch settings
            {1, "90 3C 40", 2},                                                 // notes
            {1, "80 3C 00", 2},
            {1, "B0 07 64", 1}, // a controller
            {1,
             "F0 33 78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 03 "
             "43 01 10 00 14 08 02 00 00 00 3D F7",
             1}, // synth settings with status
        };
        std::vector<TTaken> out;
        for (const auto &k : kinds) {
            const ByteArray b = Bytes(k.Hex);
            const TMyMidiEvent e =
                b[0] == 0xF0 ? TMyMidiEvent::Sysex(b) : TMyMidiEvent::Short(b[0], b[1], b[2]);
            for (int i = 0; i < k.Weight; ++i)
                out.push_back({k.Source, e});
        }
        // Interleaved, so that neighbouring rows differ as they do in a session.
        std::mt19937 random(7);
        std::shuffle(out.begin(), out.end(), random);
        return out;
    }();
    return traffic;
}

void Fill(THistoryStore &store, std::uint64_t count) {
    const std::vector<TTaken> &traffic = Traffic();
    for (std::uint64_t i = 0; i < count; ++i) {
        const TTaken &t = traffic[i % traffic.size()];
        store.Add(t.Source, i * 100, t.Event);
    }
}

// Stores of 1 M and 10 M messages, made once.
THistoryStore &StoreOf(std::uint64_t count) {
    static std::unique_ptr<THistoryStore> small, large;
    std::unique_ptr<THistoryStore> &s = count <= 1'000'000 ? small : large;
    if (!s) {
        s = std::make_unique<THistoryStore>(std::uint64_t{2048} << 20);
        Fill(*s, count);
    }
    return *s;
}

std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Taking one message as the window does for every event: the store at its default limit, so a long
// run also pays for the oldest chunks going.
void BM_StoreAdd(benchmark::State &state) {
    THistoryStore store;
    const std::vector<TTaken> &traffic = Traffic();
    std::uint64_t time = 0;
    for (auto _ : state) {
        for (const TTaken &t : traffic)
            store.Add(t.Source, time += 100, t.Event);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(traffic.size()));
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * traffic.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreAdd)->Repetitions(3)->ReportAggregatesOnly(false);

// Memory of a million messages: the store's own count and the process's resident growth, each per
// message, and what a message costs beside its bytes with the filter's index (8 bytes a row). Run
// it alone (--benchmark_filter=Memory) for a fair resident figure: memory freed by an earlier
// benchmark is reused without growing the process.
void BM_MemoryPerMessage(benchmark::State &state) {
    constexpr std::uint64_t kCount = 1'000'000;
    for (auto _ : state) {
        const std::uint64_t before = ResidentBytes();
        THistoryStore store;
        Fill(store, kCount);
        const std::uint64_t resident = ResidentBytes() - before;
        std::uint64_t messageBytes = 0; // a short message's bytes are in its record
        store.Snapshot().ForEach(1, store.EndNumber(),
                                 [&](const THistoryRow &r) { messageBytes += r.View.Size; });
        const double n = static_cast<double>(kCount);
        state.counters["store_B_per_msg"] = static_cast<double>(store.MemoryBytes()) / n;
        state.counters["resident_B_per_msg"] = static_cast<double>(resident) / n;
        state.counters["message_bytes_per_msg"] = static_cast<double>(messageBytes) / n;
        state.counters["beside_bytes_with_index"] =
            static_cast<double>(store.MemoryBytes() - messageBytes) / n + sizeof(THistoryNumber);
    }
}
BENCHMARK(BM_MemoryPerMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of the whole process (VmRSS), in bytes.
std::uint64_t VmRssBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) << 10;
    }
    return 0;
}

// The store at a 64 MiB limit filled with short messages, long sysex (900 bytes, as patch dumps
// are), a mix, or phases of each after the other (a dump of 80,000 sysex, then 4 M short messages
// while playing, twice): the process's resident memory at its peak, which should stay within the
// limit plus 16 MiB. Run these alone (--benchmark_filter=Resident): other benchmarks keep stores of
// their own.
void BM_ResidentAtLimit(benchmark::State &state) {
    constexpr std::uint64_t kLimit = std::uint64_t{64} << 20;
    std::vector<std::uint8_t> dump(900, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    const TMyMidiEvent sysex = TMyMidiEvent::Sysex(dump);
    const TMyMidiEvent lights = TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    const TMyMidiEvent note = TMyMidiEvent::Short(0x90, 0x3C, 0x40);
    const TMyMidiEvent gap = TMyMidiEvent::Gap(TGapKind::MissedCycles, 1, 2'000);
    const char *const names[] = {"short messages", "long sysex", "a mix", "phases"};
    for (auto _ : state) {
        const std::uint64_t before = VmRssBytes();
        std::uint64_t peak = before, added = 0;
        THistoryStore store(kLimit);
        const auto add = [&](const TMyMidiEvent &e, std::uint64_t count) {
            for (std::uint64_t i = 0; i < count; ++i) {
                store.Add(1, added * 100, e);
                if (++added % 65536 == 0)
                    peak = std::max(peak, VmRssBytes());
            }
        };
        switch (state.range(0)) {
        case 0:
            add(note, 8'000'000);
            break;
        case 1:
            add(sysex, 160'000);
            break;
        case 2:
            for (std::uint64_t i = 0; i < 1'000'000; ++i)
                add(i % 1000 == 999 ? gap : i % 4 == 0 ? sysex : i % 4 == 1 ? lights : note, 1);
            break;
        default:
            for (int round = 0; round < 2; ++round) {
                add(sysex, 80'000);
                add(note, 4'000'000);
            }
            break;
        }
        peak = std::max(peak, VmRssBytes());
        state.SetLabel(names[state.range(0)]);
        state.counters["VmRSS_before_MiB"] = static_cast<double>(before) / (1 << 20);
        state.counters["peak_VmRSS_MiB"] = static_cast<double>(peak) / (1 << 20);
        state.counters["store_MiB"] = static_cast<double>(store.MemoryBytes()) / (1 << 20);
        state.counters["messages"] = static_cast<double>(added);
    }
}
BENCHMARK(BM_ResidentAtLimit)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

const char *const kFilters[] = {
    "nm kind:13/40",                         // cheap terms only
    "change",                                // a text: every row's cell is made
    "slot:A -\"voice counts\" bytes:F0??5C", // cheap terms first, then the text
};

// The display filter over a whole store on worker threads, as the window runs it: wall time.
void BM_Filter(benchmark::State &state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    const char *text = kFilters[state.range(1)];
    const auto threads = static_cast<unsigned>(state.range(2));
    const THistoryStore &store = StoreOf(count);
    TDisplayFilter filter;
    if (!filter.Parse(text).Ok)
        state.SkipWithError("bad filter");
    std::size_t shown = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        TFilterWorker worker;
        worker.Start(
            filter, store.Snapshot(),
            [&](std::vector<THistoryNumber> matches, THistoryNumber, bool) { shown = matches.size(); },
            threads);
        worker.Wait();
    }
    state.SetLabel(std::string(text) + ", " + std::to_string(threads) + " thread(s), " +
                   std::to_string(shown) + " shown");
    // The CPU of all threads: on a busy machine the wall time says more about the neighbours.
    state.counters["cpu_ns_per_msg"] =
        (ProcessCpuSeconds() - cpuBefore) * 1e9 / static_cast<double>(state.iterations() * count);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(count));
}
BENCHMARK(BM_Filter)
    ->ArgsProduct({{1'000'000, 10'000'000}, {0, 1, 2}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);

// A screen of 50 rows at a random place in 10 M messages, every column described.
void BM_DescribeScreen(benchmark::State &state) {
    const THistoryStore &store = StoreOf(10'000'000);
    std::mt19937_64 random(11);
    std::uniform_int_distribution<THistoryNumber> at(store.FirstNumber(), store.EndNumber() - 50);
    TRowTexts texts;
    for (auto _ : state) {
        const THistoryNumber first = at(random);
        for (THistoryNumber n = first; n < first + 50; ++n) {
            DescribeRow(store.Row(n).View, texts);
            benchmark::DoNotOptimize(texts.Cell.data());
            benchmark::DoNotOptimize(texts.Hex.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_DescribeScreen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
