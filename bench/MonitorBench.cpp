// SPDX-License-Identifier: GPL-3.0-or-later
// The whole AddMessage path of the main window with both grids, offscreen: messages per second,
// and resident memory after 100k and 1M messages (the ring never grows). Then the same path from
// the inputs with and without recording a capture, and opening a capture of 1,000,000 messages.

#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "KitResources.h"
#include "Smf.h"

#include <QApplication>
#include <QTemporaryDir>
#include "TestBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

std::vector<std::pair<std::uint8_t, TMyMidiEvent>> Corpus() {
    std::vector<std::pair<std::uint8_t, TMyMidiEvent>> c;
    const char *sysex[] = {"F0 33 50 06 05 39 37 F7", "F0 33 4D 06 05 40 02 01 00 40 F7",
                           "F0 33 52 06 05 3A 01 02 03 04 05 06 07 08 09 0A 11 F7",
                           "F0 33 50 06 05 05 01 02 03 04 0D F7", "F0 33 5C 06 05 26 13 43 F7",
                           "F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D F7"};
    for (int i = 0; i < 4; ++i) {
        for (const char *s : sysex)
            c.emplace_back(1, TMyMidiEvent::Sysex(Bytes(s)));
        c.emplace_back(0, TMyMidiEvent::Short(0x90, 60, 100));
        c.emplace_back(0, TMyMidiEvent::Short(0xB0, 7, 100));
        c.emplace_back(0, TMyMidiEvent::Sysex(Bytes("F0 33 4D 06 05 40 02 01 00 40 F7")));
    }
    return c;
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Window {
    QTemporaryDir Dir;
    std::unique_ptr<TFormMain> W;
    Window() {
        IniFileName = Dir.filePath("korvane.INI");
        W = std::make_unique<TFormMain>(nullptr, std::make_shared<TFakeMidiBackend>());
        W->resize(800, 600);
        W->show();
        QCoreApplication::processEvents();
    }
};

// Messages go in as they would from the inputs; the event loop runs every 256 messages so the
// visible grid repaints as it would on screen.
void BM_AddMessage(benchmark::State &state) {
    Window win;
    const auto corpus = Corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto &[source, event] = corpus[i++ % corpus.size()];
        win.W->AddMessage(source, event);
        if ((i & 255) == 0)
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddMessage)->MinTime(2.0);

// A million messages in one run, with the resident memory after 100k and 1M.
void MillionMessages() {
    Window win;
    const auto corpus = Corpus();
    const auto t0 = std::chrono::steady_clock::now();
    long at100k = 0;
    for (std::size_t i = 1; i <= 1000000; ++i) {
        const auto &[source, event] = corpus[i % corpus.size()];
        win.W->AddMessage(source, event);
        if ((i & 255) == 0)
            QCoreApplication::processEvents();
        if (i == 100000)
            at100k = ResidentKiB();
    }
    QCoreApplication::processEvents();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\n1,000,000 messages through AddMessage: %.2f s, %.0f messages/s\n", s, 1e6 / s);
    std::printf("resident memory: %ld KiB after 100k, %ld KiB after 1M\n", at100k, ResidentKiB());
}

// Messages through an input as its device delivers them, 256 at a time, then taken by the window:
// the handler, the capture (arg 1: recording) and AddMessage. CPU time per message is the figure.
void BM_InputPath(benchmark::State &state) {
    auto backend = std::make_shared<TFakeMidiBackend>();
    backend->SetDevices({"Synth", "Editor"});
    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    TFormMain w(nullptr, backend);
    w.resize(800, 600);
    w.show();
    w.SetInput1Name("Synth");
    w.SetInput2Name("Editor");
    w.SetRunning(true);
    if (state.range(0)) {
        const QString capture = dir.filePath("bench.mid");
        w.AskCaptureFileName = [&](const QString &) { return capture; };
        w.RecordCapture1->trigger();
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> wire;
    for (const auto &[source, e] : Corpus())
        wire.emplace_back(source ? "Synth" : "Editor", e.SysexBytes.empty()
                                                           ? std::vector<std::uint8_t>{e.StatusByte, e.DataByte1,
                                                                                       e.DataByte2}
                                                           : e.SysexBytes);
    std::size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 256; ++k) {
            const auto &[device, bytes] = wire[i++ % wire.size()];
            backend->Inject(device, bytes);
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * 256);
    if (w.Recording)
        w.RecordCapture1->trigger();
    w.close();
}
BENCHMARK(BM_InputPath)->Arg(0)->Arg(1)->MinTime(3.0)->Repetitions(3)->ReportAggregatesOnly(true);

// A capture of a million messages opened from the File menu: messages per second, and resident
// memory while it is read.
void OpenMillionMessageCapture() {
    Window win;
    const QString path = win.Dir.filePath("million.mid");
    {
        const auto corpus = Corpus();
        TCaptureWriter w;
        w.Open(path.toStdString());
        for (std::uint32_t i = 0; i < 1000000; ++i) {
            const auto &[source, event] = corpus[i % corpus.size()];
            w.Add(source, i / 10, event);
        }
        w.Finish();
    }
    QCoreApplication::processEvents();
    const long before = ResidentKiB();
    long peak = before;
    win.W->AskOpenCaptureName = [&] { return path; };
    const auto t0 = std::chrono::steady_clock::now();
    win.W->OpenCapture1->trigger();
    while (win.W->OpeningCapture()) {
        QCoreApplication::processEvents();
        peak = std::max(peak, ResidentKiB());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\nopening a capture of 1,000,000 messages: %.2f s, %.0f messages/s\n", s, 1e6 / s);
    std::printf("resident memory: %ld KiB before, %ld KiB at most while opening\n", before, peak);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KitStartup();
    SetErrorBoxHook([](const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    MillionMessages();
    OpenMillionMessageCapture();
    benchmark::Shutdown();
    KitShutdown();
    return 0;
}
