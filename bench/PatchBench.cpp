// SPDX-License-Identifier: GPL-3.0-or-later
// Saving, loading, clearing and closing patches of mixers chained one or two ways: N modules, N or
// 2N wires, offscreen. Loading grows linearly with the wires: with 200 modules, 400 wires cost twice the
// wire share of 200 (compare LoadPatch/200/1 and /200/2 with the wireless /200/0).
#include "Connector.h"
#include "ExampleModules.h"
#include "KitResources.h"
#include "Module.h"
#include "WireOverlay.h"
#include "PatchStream.h"
#include "WireBox.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <iomanip>
#include <map>
#include <unistd.h>
#include <benchmark/benchmark.h>

namespace {

QString LibraryPath;

// Mixer i feeds the first input of mixer i+1 and the second of mixer i+2.
TWireBox *BuildPatch(int modules, int wiresPerModule = 2) {
    TWireBox *box = Create<TWireBox>(nullptr, nullptr);
    box->resize(800, 600);
    box->show();
    TWirePanel *panel = box->WirePanel();
    std::vector<TCustomModule *> ms;
    for (int i = 0; i < modules; ++i) {
        TCustomModule *m = TCustomModule::CreateFromFile(TMixer::StaticClass(), panel, panel, 0, LibraryPath);
        m->SetName(QStringLiteral("Mixer%1").arg(i));
        m->move((i % 4) * 250, (i / 4) * 60);
        m->show();
        ms.push_back(m);
    }
    const auto jack = [](TCustomModule *m, const char *name) {
        return dynamic_cast<TConnector *>(m->FindComponent(name));
    };
    TWireUpdateLock lock(panel->Overlay()); // one refresh: the set-up is not what is measured
    for (int i = 0; i < modules && wiresPerModule > 0; ++i) {
        panel->ConnectPair(jack(ms[i], "Out"), jack(ms[(i + 1) % modules], "In1"));
        if (wiresPerModule > 1)
            panel->ConnectPair(jack(ms[i], "Out"), jack(ms[(i + 2) % modules], "In2"));
    }
    return box;
}

void BM_SavePatch(benchmark::State &state) {
    QTemporaryDir dir;
    TWireBox *box = BuildPatch(static_cast<int>(state.range(0)));
    const QString path = dir.filePath("bench.pch");
    for (auto _ : state)
        box->WirePanel()->SaveToFile(path);
    state.counters["wires"] = box->WirePanel()->WireCount();
    box->Free();
}

void BM_LoadPatch(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.pch");
    TWireBox *source = BuildPatch(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    source->WirePanel()->SaveToFile(path);
    source->Free();
    TWireBox *box = Create<TWireBox>(nullptr, nullptr);
    box->resize(800, 600);
    box->show();
    for (auto _ : state) {
        box->WirePanel()->LoadFromFile(path);
        QApplication::processEvents(); // the repaint of the loaded patch
    }
    state.counters["wires"] = box->WirePanel()->WireCount();
    box->Free();
}

// Loading into an empty box, clearing a loaded box and closing one, from 100 to 3,200 mixers with
// two wires each: each should take about twice as long for twice the modules (linear).
// Also loading and closing at once, before the event loop turns, in a box never shown (as
// `korvane-kit --print` does), and a patch refused at its last module, whose modules are all built
// before the fault is found.
enum TStage { stLoad, stClear, stClose, stLoadAndClose, stRefused };

QString SavedPatch(QTemporaryDir &dir, int modules) {
    const QString path = dir.filePath(QStringLiteral("p%1.pch").arg(modules));
    TWireBox *source = BuildPatch(modules);
    source->WirePanel()->SaveToFile(path);
    source->Free();
    return path;
}

TWireBox *NewBox(bool shown = true) {
    TWireBox *box = Create<TWireBox>(nullptr, nullptr);
    box->resize(800, 600);
    if (shown)
        box->show();
    return box;
}

void RunStage(benchmark::State &state, TStage stage) {
    QTemporaryDir dir;
    const int modules = static_cast<int>(state.range(0));
    QString path = SavedPatch(dir, modules);
    if (stage == stRefused) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray text = file.readAll();
        file.close();
        // A property no jack has, in the last jack of the last module.
        text.insert(text.lastIndexOf("    end\r\n  end\r\nend"), "      NoSuchProperty = 1\r\n");
        path = dir.filePath(QStringLiteral("refused.pch"));
        QFile refused(path);
        refused.open(QIODevice::WriteOnly);
        refused.write(text);
    }
    const bool shown = stage != stLoadAndClose;
    TWireBox *box = NewBox(shown);
    for (auto _ : state) {
        state.PauseTiming();
        if (!box)
            box = NewBox(shown);
        if (stage == stLoad)
            box->WirePanel()->DeleteAllModules();
        else if (stage == stClear || stage == stClose)
            box->WirePanel()->LoadFromFile(path);
        // As after a turn of the event loop: nothing posted is left pending (Qt's destruction of a
        // widget with pending events searches the whole queue).
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        switch (stage) {
        case stLoad:
            box->WirePanel()->LoadFromFile(path);
            break;
        case stClear:
            box->WirePanel()->DeleteAllModules();
            break;
        case stClose:
            box->Free();
            box = nullptr;
            break;
        case stLoadAndClose:
            box->WirePanel()->LoadFromFile(path);
            box->Free();
            box = nullptr;
            break;
        case stRefused:
            try {
                box->WirePanel()->LoadFromFile(path);
                state.SkipWithError("the patch loaded");
            } catch (const std::exception &) {
            }
            break;
        }
        // The repaint that follows is Qt's: with thousands of opaque modules shown at once its
        // clipping grows faster than linearly, whatever the kit does. Not measured here.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["modules"] = modules;
    if (box)
        box->Free();
}

void BM_LoadPatchOfMixers(benchmark::State &state) {
    RunStage(state, stLoad);
}
void BM_ClearPatchOfMixers(benchmark::State &state) {
    RunStage(state, stClear);
}
void BM_ClosePatchOfMixers(benchmark::State &state) {
    RunStage(state, stClose);
}

void BM_LoadAndClosePatchOfMixers(benchmark::State &state) {
    RunStage(state, stLoadAndClose);
}
void BM_RefusedPatchOfMixers(benchmark::State &state) {
    RunStage(state, stRefused);
}

double Fastest(const std::vector<double> &times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

// Five repetitions of each size, interleaved at random with those of the other sizes (see main), so
// that a slow minute of a busy machine spreads over every size instead of falling on one. Besides
// the median, the fastest repetition: the one the machine disturbed least, and the steadiest
// measure of how the work itself grows.
void Doublings(benchmark::internal::Benchmark *b) {
    for (int n = 100; n <= 3200; n *= 2)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
    b->Repetitions(5);
    b->ComputeStatistics("min", Fastest);
}

// The console report, followed by each doubling stage's growth: the time of every size against the
// size before it, for the fastest repetition and for the median.
class TGrowthReporter : public benchmark::ConsoleReporter {
public:
    explicit TGrowthReporter(bool colour)
        : ConsoleReporter(colour ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run> &reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred ||
                (run.aggregate_name != "min" && run.aggregate_name != "median"))
                continue;
            const std::string &name = run.run_name.function_name;
            if (std::find(FOrder.begin(), FOrder.end(), name) == FOrder.end())
                FOrder.push_back(name);
            FTimes[{name, run.aggregate_name}][std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream &out = GetOutputStream();
        for (const std::string &name : FOrder) {
            for (const char *statistic : {"min", "median"}) {
                const auto &times = FTimes[{name, statistic}];
                if (times.size() < 2)
                    continue;
                out << "growth " << name << " (" << statistic << ", ms):";
                double previous = 0;
                for (const auto &[modules, ms] : times) {
                    out << "  " << modules << ": " << std::fixed << std::setprecision(ms < 10 ? 2 : 1) << ms;
                    if (previous > 0)
                        out << " (x" << std::setprecision(2) << ms / previous << ")";
                    previous = ms;
                }
                out << "\n";
            }
        }
    }

private:
    std::vector<std::string> FOrder;
    std::map<std::pair<std::string, std::string>, std::map<int, double>> FTimes;
};
BENCHMARK(BM_SavePatch)->Apply(Doublings);
BENCHMARK(BM_LoadPatchOfMixers)->Apply(Doublings);
BENCHMARK(BM_ClearPatchOfMixers)->Apply(Doublings);
BENCHMARK(BM_ClosePatchOfMixers)->Apply(Doublings);
BENCHMARK(BM_LoadAndClosePatchOfMixers)->Apply(Doublings);
BENCHMARK(BM_RefusedPatchOfMixers)->Apply(Doublings);
BENCHMARK(BM_LoadPatch)
    ->Args({50, 2})
    ->Args({100, 2})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({200, 2})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KitStartup();
    RegisterExampleModules();
    LibraryPath = QCoreApplication::applicationDirPath() + "/Modules.Res";
    SetModuleLibraryFile(LibraryPath);
    // --write DIR N...: writes the patches of N mixers the stages load (DIR/pN.pch), to time them as
    // whole processes, e.g. `korvane-kit --print DIR/p3200.pch` against p1600.pch.
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--write")) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const int modules = QString::fromLocal8Bit(argv[i]).toInt();
            TWireBox *box = BuildPatch(modules);
            box->WirePanel()->SaveToFile(QStringLiteral("%1/p%2.pch").arg(dir).arg(modules));
            box->Free();
        }
        KitShutdown();
        return 0;
    }
    // Repetitions interleaved at random unless asked otherwise.
    std::vector<char *> args(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char *a) {
            return QByteArray(a).startsWith("--benchmark_enable_random_interleaving");
        }))
        args.insert(args.begin() + 1, interleaved);
    // In colour on a terminal, as the library's own report, unless told otherwise.
    const bool colour = isatty(STDOUT_FILENO) && std::none_of(args.begin(), args.end(), [](const char *a) {
                            return QByteArray(a) == "--benchmark_color=false";
                        });
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    TGrowthReporter reporter(colour);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    UnRegisterExampleModules();
    KitShutdown();
    return 0;
}
