// SPDX-License-Identifier: GPL-3.0-or-later
// Interpretation of a mixed corpus of typical messages against the bare hex dump of the same bytes.

#include "Formatters.h"
#include "Interpreter.h"
#include "Notifications.h"

#include "TestBytes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Weighted like a working session: status lights and parameter traffic dominate.
const std::vector<ByteArray> &Corpus() {
    static const std::vector<ByteArray> corpus = [] {
        const std::pair<const char *, int> kinds[] = {
            {"50 06 05 39 37", 6},                                         // lights
            {"4D 06 05 40 02 01 00 40", 4},                                // parameter change
            {"52 06 05 3A 01 02 03 04 05 06 07 08 09 0A 11", 3},           // VU / SEQ
            {"50 06 05 05 01 02 03 04 0D", 1},                             // voice counts
            {"5C 06 05 26 13 43", 1},                                      // knob assign change
            {"5C 06 41 0A 01 02 03 56", 1},                                // request patch
            {"00 06 00 03 04", 1},                                         // version request
            {"58 06 00 00 00 01", 1},                                      // ack
            {"7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D", 1},        // patch settings
            {"78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 03 43 01 10 "
             "00 14 08 02 00 00 00 3D",
             1}, // synth settings with status
        };
        std::vector<ByteArray> c;
        for (int round = 0; round < 4; ++round)
            for (const auto &[hex, weight] : kinds)
                for (int i = 0; i < weight; ++i)
                    c.push_back(Bytes(hex));
        return c;
    }();
    return corpus;
}

void BM_InterpretSysex(benchmark::State &state) {
    // A listener is registered, as in the monitor.
    OnPatchSettings = [](auto...) {};
    OnSynthSettings = [](auto...) {};
    OnVoiceCounts = [](auto...) {};
    OnParamChange = [](auto...) {};
    std::string meaning, hex;
    const auto &corpus = Corpus();
    for (auto _ : state) {
        for (const ByteArray &m : corpus) {
            InterpretSysex(ByteView(m), meaning, hex);
            benchmark::DoNotOptimize(meaning.data());
            benchmark::DoNotOptimize(hex.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(corpus.size()));
}
BENCHMARK(BM_InterpretSysex)->Repetitions(5);

// HexDump as the interpreter's callers use it: a new text per message.
void BM_HexDump(benchmark::State &state) {
    const auto &corpus = Corpus();
    for (auto _ : state) {
        for (const ByteArray &m : corpus) {
            std::string hex = HexDump(m, 0, 2147483647);
            benchmark::DoNotOptimize(hex.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(corpus.size()));
}
BENCHMARK(BM_HexDump)->Repetitions(5);

// The same dump appended into a reused text, as InterpretSysex writes its hex text.
void BM_HexDumpInPlace(benchmark::State &state) {
    std::string hex;
    const auto &corpus = Corpus();
    for (auto _ : state) {
        for (const ByteArray &m : corpus) {
            hex.clear();
            AppendHexDump(hex, m.data(), m.size());
            benchmark::DoNotOptimize(hex.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(corpus.size()));
}
BENCHMARK(BM_HexDumpInPlace)->Repetitions(5);

// Prints the usual table, then messages per second and the cost ratios. Each figure is the best
// of its repetitions: on a shared machine the fastest run is the one least disturbed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> NsPerMessage;
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const auto items = r.counters.find("items_per_second");
            if (items == r.counters.end() || items->second.value <= 0)
                continue;
            const double ns = 1e9 / items->second.value;
            const std::string name = r.run_name.function_name;
            const auto it = NsPerMessage.find(name);
            if (it == NsPerMessage.end() || ns < it->second)
                NsPerMessage[name] = ns;
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto &ns = reporter.NsPerMessage;
    if (ns.count("BM_InterpretSysex") && ns.count("BM_HexDump") && ns.count("BM_HexDumpInPlace")) {
        const double interp = ns.at("BM_InterpretSysex"), dump = ns.at("BM_HexDump"),
                     inPlace = ns.at("BM_HexDumpInPlace");
        std::printf("\ninterpretation:         %12.0f messages/s (%.1f ns each)\n", 1e9 / interp, interp);
        std::printf("HexDump alone:          %12.0f messages/s (%.1f ns each)\n", 1e9 / dump, dump);
        std::printf("hex dump into a buffer: %12.0f messages/s (%.1f ns each)\n", 1e9 / inPlace, inPlace);
        std::printf("interpretation / HexDump cost ratio:          %.2f\n", interp / dump);
        std::printf("interpretation / in-place hex dump cost ratio: %.2f\n", interp / inPlace);
    }
    benchmark::Shutdown();
    return 0;
}
