// SPDX-License-Identifier: GPL-3.0-or-later
// Captures: the cost of recording a message (TCaptureWriter::Add, flushed every second's worth),
// and reading a capture of 1,000,000 messages back (messages per second, peak memory).

#include "Smf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Times writing and reading captures, with all files in one directory per process that is created
// on first use and removed by main at the end. Message gives both benchmarks the same repeatable
// mix, chosen by index. The read benchmark first makes sure its large file exists, outside the
// timed loop, then streams it through a callback that counts the messages.
const std::string &Dir() {
    static const std::string d = [] {
        auto p = std::filesystem::temp_directory_path() / ("korvane-bench-smf-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return d;
}

// One message in four (i = 3, 7, 11...) is the sysex, built once and copied. The mask keeps the
// note number within 0 to 127, the range of a MIDI data byte.
TMyMidiEvent Message(unsigned i) {
    static const TMyMidiEvent lights = TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    return i % 4 == 3 ? lights : TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(i & 0x7F), 0x40);
}

// Both inputs interleaved, 10 messages a millisecond.
void Record(benchmark::State &state) {
    const std::string path = Dir() + "/record.mid";
    TCaptureWriter w;
    w.Open(path);
    unsigned i = 0;
    for (auto _ : state) {
        // Time is i / 10 in milliseconds, so 10,000 messages make the one second between flushes.
        // Those flushes are inside the timing; the one after the loop is not.
        w.Add(static_cast<int>(i & 1), i / 10, Message(i));
        if (++i % 10000 == 0)
            w.Flush();
    }
    w.Flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Record);

std::string Capture1M() {
    const std::string path = Dir() + "/1m.mid";
    // The library may call a benchmark function several times to settle its iteration count; the
    // file is written on the first call and reused after that.
    if (!std::filesystem::exists(path)) {
        TCaptureWriter w;
        w.Open(path);
        for (unsigned i = 0; i < 1000000; ++i)
            w.Add(static_cast<int>(i & 1), i / 10, Message(i));
        w.Finish();
    }
    return path;
}

// VmHWM is the process's peak resident memory in kB. stol skips the blanks before the number and
// stops at the unit.
long PeakKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void ReadCapture1M(benchmark::State &state) {
    const std::string path = Capture1M();
    // Taken after the capture is written, so that work is not charged to reading. The peak does
    // not fall when memory is freed, so the difference shows growth beyond the earlier peak.
    const long before = PeakKb();
    std::size_t n = 0;
    for (auto _ : state) {
        // Reset for each pass, so n ends as the count of one pass and is multiplied by the
        // iterations below.
        n = 0;
        ReadSmfFile(path, 1, [&](TCaptureEvent &&e) {
            benchmark::DoNotOptimize(e);
            ++n;
        });
    }
    state.SetItemsProcessed(static_cast<long>(state.iterations() * n));
    state.counters["messages"] = static_cast<double>(n);
    state.counters["peak_growth_kB"] = static_cast<double>(PeakKb() - before);
}
BENCHMARK(ReadCapture1M)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Dir() returns the path the benchmarks used, or creates it now if none of them ran.
    std::filesystem::remove_all(Dir());
    return 0;
}
