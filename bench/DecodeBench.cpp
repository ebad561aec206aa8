// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-decode on a million messages of raw MIDI bytes, run as a user runs it: into a file and
// into a pipe, against `od -An -tx1 -v` on the same bytes into the same kind of pipe. Reports
// messages per second (wall time) and the child's CPU time (user + system) per run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMessages = 1000000;

// A million messages as a synthesizer sends them: notes on and off, controllers, program changes,
// now and then a short sysex (status lights).
const std::string &Input() {
    static const std::string path = [] {
        const fs::path p =
            fs::temp_directory_path() / ("korvane-bench-decode-" + std::to_string(getpid()) + ".syx");
        std::string bytes;
        bytes.reserve(kMessages * 3);
        for (std::size_t i = 0; i < kMessages; ++i) {
            const auto n = static_cast<char>(i & 0x7F);
            switch (i % 50) {
            case 49:
                bytes.append("\xF0\x33\x50\x06\x05\x39\x37\xF7", 8);
                break;
            case 10:
                bytes += "\xB0\x07";
                bytes += n;
                break;
            case 20:
                bytes += "\xC1";
                bytes += n;
                break;
            default:
                bytes += (i & 1) ? "\x80" : "\x90";
                bytes += n;
                bytes += "\x40";
                break;
            }
        }
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }();
    return path;
}

struct TRun {
    double WallS = 0, CpuS = 0;
    std::uint64_t OutBytes = 0;
};

// Runs argv with stdout into outPath, or (outPath empty) into a pipe that this process drains.
TRun Run(const std::vector<std::string> &args, const std::string &outPath) {
    int p[2] = {-1, -1};
    if (outPath.empty() && pipe(p) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = outPath.empty() ? p[1] : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        if (outPath.empty()) {
            close(p[0]);
            close(p[1]);
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    TRun r;
    if (outPath.empty()) {
        close(p[1]);
        std::vector<char> buf(1 << 16);
        ssize_t n;
        while ((n = read(p[0], buf.data(), buf.size())) > 0)
            r.OutBytes += static_cast<std::uint64_t>(n);
        close(p[0]);
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    r.WallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    r.CpuS = secs(use.ru_utime) + secs(use.ru_stime);
    if (!outPath.empty())
        r.OutBytes = fs::file_size(outPath);
    return r;
}

void Measure(benchmark::State &state, const std::vector<std::string> &args, const std::string &outPath) {
    double cpu = 0, wall = 0;
    std::uint64_t out = 0;
    for (auto _ : state) {
        const TRun r = Run(args, outPath);
        state.SetIterationTime(r.WallS);
        cpu += r.CpuS;
        wall += r.WallS;
        out = r.OutBytes;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["Mmsg_per_s"] = static_cast<double>(kMessages) * runs / wall / 1e6;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["out_MB"] = static_cast<double>(out) / 1e6;
}

void BM_DecodeIntoFile(benchmark::State &state) {
    const std::string out = Input() + ".rows";
    Measure(state, {DECODE_TOOL, Input()}, out);
    fs::remove(out);
}
BENCHMARK(BM_DecodeIntoFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodeIntoPipe(benchmark::State &state) {
    Measure(state, {DECODE_TOOL, Input()}, "");
}
BENCHMARK(BM_DecodeIntoPipe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The yardstick: a plain hex dump of the same bytes into the same kind of pipe.
void BM_OdIntoPipe(benchmark::State &state) {
    Measure(state, {"od", "-An", "-tx1", "-v", Input()}, "");
}
BENCHMARK(BM_OdIntoPipe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove(Input());
    return 0;
}
