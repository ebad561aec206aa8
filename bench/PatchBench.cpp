// Saving and loading patches of mixers chained two ways: N modules, 2N wires, offscreen.
// Loading should grow linearly with the wires: compare the 200/400 row with the 100/200 row.
#include "Connector.h"
#include "ExampleModules.h"
#include "KitResources.h"
#include "Module.h"
#include "PatchStream.h"
#include "WireBox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString LibraryPath;

// Mixer i feeds the first input of mixer i+1 and the second of mixer i+2.
TWireBox *BuildPatch(int modules) {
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
    const auto jack = [](TCustomModule *m, const char *name) { return dynamic_cast<TConnector *>(m->FindComponent(name)); };
    for (int i = 0; i < modules; ++i) {
        panel->ConnectPair(jack(ms[i], "Out"), jack(ms[(i + 1) % modules], "In1"));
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
    TWireBox *source = BuildPatch(static_cast<int>(state.range(0)));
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
    state.counters["per_wire_us"] = benchmark::Counter(
        static_cast<double>(box->WirePanel()->WireCount()), benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
    box->Free();
}

BENCHMARK(BM_SavePatch)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPatch)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KitStartup();
    RegisterExampleModules();
    LibraryPath = QCoreApplication::applicationDirPath() + "/Modules.Res";
    SetModuleLibraryFile(LibraryPath);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UnRegisterExampleModules();
    KitShutdown();
    return 0;
}
