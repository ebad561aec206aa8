// SPDX-License-Identifier: GPL-3.0-or-later
// The whole AddMessage path of the main window with both grids, offscreen: messages per second,
// and resident memory after 100k and 1M messages (the ring never grows). Then the same path from
// the inputs with and without recording a capture, opening a capture of 1,000,000 messages (with
// the History window closed and open), and a flood as a user meets it: two inputs at 10,000
// messages per second each, the log on, the window shown and its event loop doing the work, with
// the process CPU time spent per message. The History window: a screen of rows anywhere in a store
// of 10,000,000 messages, a look at the store with its painting while it follows a flood, and its
// display filter over 1 M and 10 M messages with how late the window answers meanwhile.
//
// Captures of any size: "bench_monitor --make-capture FILE COUNT" writes one, and
// "bench_monitor --open-capture FILE [history] [log]" opens it as the File menu does and prints its
// figures (bench/time-open.sh times "korvane FILE" as a user meets it).

#include "CaptureFeeder.h"
#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "HistoryModel.h"
#include "HistorySession.h"
#include "HistoryShownRows.h"
#include "HistoryTable.h"
#include "HistoryWindow.h"
#include "KitResources.h"
#include "MidiInput.h"
#include "Smf.h"

#include "TestBytes.h"
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#ifdef PLAY_TOOL
#include "JackHarness.h"
#endif

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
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
    if (w.Recorder->Recording())
        w.RecordCapture1->trigger();
    w.close();
}
BENCHMARK(BM_InputPath)->Arg(0)->Arg(1)->MinTime(3.0)->Repetitions(3)->ReportAggregatesOnly(true);

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// A capture of count messages of the corpus, one every 100 µs.
void MakeCapture(const QString &path, std::uint64_t count) {
    const auto corpus = Corpus();
    TCaptureWriter w;
    w.Open(path.toStdString());
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto &[source, event] = corpus[i % corpus.size()];
        w.AddUs(source, i * 100, event);
    }
    w.Finish();
}

// A capture opened from the File menu (the History window closed, or open and following; the log
// on or off): the wall time until it is shown whole, and until its first rows are; how long the
// window's thread went without answering (the longest turn of its event loop: how late Cancel may
// be taken); the CPU time; resident memory while it is read; the store's bytes per message beside
// the messages' own bytes.
void OpenCaptureFile(const QString &path, bool historyShown, bool logOn = false) {
    Window win;
    if (historyShown)
        win.W->History1->trigger();
    if (logOn) {
        win.W->AskLogFileName = [&](const QString &) { return win.Dir.filePath("log.txt"); };
        win.W->Openlogfile1->trigger();
        win.W->SetLogging(true);
    }
    QCoreApplication::processEvents();
    const long before = ResidentKiB();
    long peak = before;
    win.W->AskOpenCaptureName = [&] { return path; };
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds(), ui0 = ThreadCpuSeconds();
    double firstRows = -1, longestTurn = 0;
    win.W->OpenCapture1->trigger();
    while (win.W->OpeningCapture()) {
        const auto turn = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        const auto now = std::chrono::steady_clock::now();
        longestTurn = std::max(longestTurn, std::chrono::duration<double, std::milli>(now - turn).count());
        if (firstRows < 0 && win.W->Rows->RowsHeld() > 0)
            firstRows = std::chrono::duration<double, std::milli>(now - t0).count();
        peak = std::max(peak, ResidentKiB());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const THistoryStore &store = win.W->History->Store;
    std::uint64_t messageBytes = 0; // what the messages themselves hold beyond a short message's 3
    store.Snapshot().ForEach(store.FirstNumber(), store.EndNumber(), [&](const THistoryRow &row) {
        if (row.View.IsSysex())
            messageBytes += row.View.Size;
    });
    const double n = static_cast<double>(store.EndNumber() - 1);
    std::printf("\nopening a capture of %.0f messages, History window %s, log %s: %.2f s, %.0f messages/s; "
                "first rows after %.0f ms; the event loop's longest turn %.0f ms; CPU %.2f s, of which the "
                "window's thread %.2f s\n",
                n, historyShown ? "open" : "closed", logOn ? "on" : "off", s, n / s, firstRows, longestTurn,
                ProcessCpuSeconds() - cpu0, ThreadCpuSeconds() - ui0);
    std::printf("resident memory: %ld KiB before, %ld KiB at most while opening\n", before, peak);
    std::printf("store: %llu rows held, %.1f bytes per message beside the messages' bytes\n",
                static_cast<unsigned long long>(store.Count()),
                static_cast<double>(store.MemoryBytes() - messageBytes) / static_cast<double>(store.Count()));
}

// The capture read alone, as the opener's feeder reads it on its thread, its blocks taken at once:
// what the window's thread cannot go below.
void ReadCaptureAlone(const QString &path) {
    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t n = 0;
    {
        TCaptureFeeder feeder(path.toStdString(), 1);
        std::vector<TCaptureEvent> block;
        while (feeder.Take(block))
            n += block.size();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\nreading a capture of %llu messages alone: %.2f s, %.0f messages/s\n",
                static_cast<unsigned long long>(n), s, static_cast<double>(n) / s);
}

void OpenMillionMessageCapture(bool historyShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath("million.mid");
    MakeCapture(path, 1'000'000);
    OpenCaptureFile(path, historyShown);
}

// A store of count messages from the corpus, one every 100 µs, as an opened capture fills it.
void FillHistory(TFormMain &w, std::uint64_t count) {
    const auto corpus = Corpus();
    w.History->StartCaptureSession(QStringLiteral("bench.mid"));
    w.HistoryWindow->SessionStarted();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto [source, event] = corpus[i % corpus.size()];
        event.SetTimeUs(i * 100);
        w.History->TakeOpened(source, event);
    }
}

// A screen of rows anywhere in a store of 10,000,000 messages: the History table jumps to a row
// (chosen at random) and paints its page at once. Wall time per screen.
void BM_HistoryScreenAnywhere(benchmark::State &state) {
    Window win;
    FillHistory(*win.W, static_cast<std::uint64_t>(state.range(0)));
    win.W->History1->trigger();
    THistoryWindow &h = *win.W->HistoryWindow;
    h.resize(1000, 700);
    QCoreApplication::processEvents();
    std::uint32_t seed = 7;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        h.Table->GoTo(1 + static_cast<std::uint64_t>(seed) * 2654435761u %
                              static_cast<std::uint64_t>(state.range(0)));
        h.Table->View->viewport()->repaint();
    }
    state.counters["rows_per_screen"] = h.Table->Model->rowCount();
}
BENCHMARK(BM_HistoryScreenAnywhere)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The History window following a flood: 12,000 new rows (60,000 messages a second for 200 ms)
// between two looks at the store, each look painted as the window's timer makes it. CPU time of a
// look and its painting.
void BM_HistoryFollowingAFlood(benchmark::State &state) {
    Window win;
    FillHistory(*win.W, 100'000);
    win.W->History1->trigger();
    THistoryWindow &h = *win.W->HistoryWindow;
    h.resize(1000, 700);
    QCoreApplication::processEvents();
    const auto corpus = Corpus();
    std::uint64_t n = 100'000;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 12'000; ++i, ++n) {
            auto [source, event] = corpus[n % corpus.size()];
            event.SetTimeUs(n * 100);
            win.W->History->TakeOpened(source, event);
        }
        state.ResumeTiming();
        h.Refresh();
        QCoreApplication::processEvents(); // what the look made dirty is painted
    }
    state.counters["following"] = h.Table->Following();
}
BENCHMARK(BM_HistoryFollowingAFlood)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The display filter typed into the History window over a store of 1 M or 10 M messages: the wall
// time until its rows are shown, and how late the window answers a timer of 10 ms meanwhile. The
// filter has a text term, so every row the cheap terms let through is described.
void BM_HistoryFilterWindowAnswers(benchmark::State &state) {
    Window win;
    FillHistory(*win.W, static_cast<std::uint64_t>(state.range(0)));
    win.W->History1->trigger();
    THistoryWindow &h = *win.W->HistoryWindow;
    QCoreApplication::processEvents();
    const char *filters[] = {"nm param", "pc -note"};
    int run = 0;
    double lateMax = 0;
    for (auto _ : state) {
        h.EditFilter->setText(QString::fromLatin1(filters[run++ % 2]));
        double late = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            late = std::max(late, std::chrono::duration<double, std::milli>(now - last).count() - 10.0);
            last = now;
        });
        tick.start(10);
        const auto t0 = std::chrono::steady_clock::now();
        h.ApplyFilter();
        while (h.Shown->Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        lateMax = std::max(lateMax, late);
        state.counters["shown"] = static_cast<double>(h.Shown->Count());
    }
    state.counters["answer_late_ms_max"] = lateMax;
}
BENCHMARK(BM_HistoryFilterWindowAnswers)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Two device threads send 10,000 messages per second each into a shown window with the log on,
// ten every millisecond (a MIDI system hands them over in bursts); the UI thread runs its event
// loop as the program does. Counters: the CPU time per message of the whole process (the device
// threads' pacing included) and of the UI thread alone.
void BM_FloodTwoInputsLogOn(benchmark::State &state) {
    const int perInput = static_cast<int>(state.range(0));
    const auto backend = std::make_shared<TFakeMidiBackend>();
    backend->SetDevices({"Synth Out", "Editor Out"});
    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    TFormMain w(nullptr, backend);
    w.resize(800, 600);
    w.show();
    w.AskLogFileName = [&](const QString &) { return dir.filePath("capture.txt"); };
    w.ChooseLogFile();
    w.SetInput1Name("Synth Out");
    w.SetInput2Name("Editor Out");
    w.SetRunning(true);
    w.SetLogging(true);
    QCoreApplication::processEvents();
    const auto corpus = Corpus();
    std::vector<std::vector<std::uint8_t>> nm, pc;
    for (const auto &[source, event] : corpus) {
        std::vector<std::uint8_t> m = event.SysexBytes;
        if (m.empty())
            m = {event.StatusByte, event.DataByte1, event.DataByte2};
        (source == 1 ? nm : pc).push_back(m);
    }
    double cpuPerMessage = 0, uiPerMessage = 0;
    for (auto _ : state) {
        std::atomic<int> done{0};
        auto play = [&](const std::string &device, const std::vector<std::vector<std::uint8_t>> &messages) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < perInput; ++i) {
                if (i % 10 == 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(100) * i);
                backend->Inject(device, messages[static_cast<std::size_t>(i) % messages.size()]);
            }
            ++done;
        };
        QTimer tick; // wakes the loop to see that the senders are done
        tick.start(20);
        const double cpu0 = ProcessCpuSeconds(), ui0 = ThreadCpuSeconds();
        std::thread a(play, "Synth Out", std::cref(nm)), b(play, "Editor Out", std::cref(pc));
        while (done < 2 || w.MidiInput1->QueuedCount() + w.MidiInput2->QueuedCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        a.join();
        b.join();
        QCoreApplication::processEvents(); // the last repaint
        // Per message taken: a message dropped at a full queue costs the device thread only.
        const double dropped =
            static_cast<double>(w.MidiInput1->DroppedCount() + w.MidiInput2->DroppedCount());
        cpuPerMessage = (ProcessCpuSeconds() - cpu0) / (2.0 * perInput - dropped) * 1e6;
        uiPerMessage = (ThreadCpuSeconds() - ui0) / (2.0 * perInput - dropped) * 1e6;
        state.counters["dropped"] = dropped;
    }
    state.counters["cpu_us_per_msg"] = cpuPerMessage;
    state.counters["ui_us_per_msg"] = uiPerMessage;
    w.close();
}
BENCHMARK(BM_FloodTwoInputsLogOn)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


#ifdef PLAY_TOOL
// korvane-play, in a process of its own, playing a capture into the window's own JACK ports.
class TPlayIntoWindow {
public:
    // Starts the player and connects its ports; it plays once both are connected.
    explicit TPlayIntoWindow(const std::string &capture) : ErrPath_(capture + ".err") {
        jack_status_t status{};
        Probe_ = jack_client_open("bench-probe", JackNoStartServer, &status);
        Child_ = fork();
        if (Child_ == 0) {
            const int err = ::open(ErrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            execl(PLAY_TOOL, PLAY_TOOL, "--port-prefix", "bench", "--api", "jack", "--wait", capture.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int connected = 0, i = 0; connected < 2 && i < 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            connected = 0;
            if (const char **ports = jack_get_ports(Probe_, "^bench", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
                for (const char **p = ports; *p; ++p) {
                    const bool nm = std::string(*p).find(":nm out") != std::string::npos;
                    const int r = jack_connect(Probe_, *p, nm ? "Korvane nm:nm in" : "Korvane pc:pc in");
                    if (r == 0 || r == EEXIST)
                        ++connected;
                }
                jack_free(ports);
            }
        }
    }
    ~TPlayIntoWindow() {
        if (Child_ > 0 && !Done_) {
            kill(Child_, SIGTERM);
            waitpid(Child_, nullptr, 0);
        }
        if (Probe_)
            jack_client_close(Probe_);
    }
    // Runs the window's event loop until the player ends and 300 ms more; returns its exit status.
    int Wait() {
        int st = 0;
        QTimer tick; // wakes the loop to see whether the player is done
        tick.start(50);
        while (waitpid(Child_, &st, WNOHANG) == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Done_ = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // The player's own report: its last line.
    std::string Report() const {
        std::ifstream in(ErrPath_);
        std::string line, last;
        while (std::getline(in, line))
            if (line.find("timing error") != std::string::npos)
                last = line;
        return last;
    }

private:
    std::string ErrPath_;
    jack_client_t *Probe_ = nullptr;
    pid_t Child_ = -1;
    bool Done_ = false;
};

// A shown window whose two inputs are its own JACK ports, running.
std::unique_ptr<TFormMain> WindowOnOwnJackPorts(QTemporaryDir &dir) {
    IniFileName = dir.filePath("korvane.INI");
    auto w = std::make_unique<TFormMain>(nullptr); // the system's device layer
    w->resize(800, 600);
    w->show();
    w->SetInput1Name(QString::fromStdString(OwnPortName("JACK")));
    w->SetInput2Name(QString::fromStdString(OwnPortName("JACK")));
    w->SetRunning(true);
    QCoreApplication::processEvents();
    return w;
}

bool StartJack(benchmark::State &state, e2e::TJackServer &server) {
    if (e2e::FindJackd().empty()) {
        state.SkipWithError("jackd is not installed");
        return false;
    }
    std::string error;
    if (!server.Start(&error)) {
        state.SkipWithError(("cannot start jackd: " + error).c_str());
        return false;
    }
    return true;
}

// The flood as a user meets it, through a real JACK server: korvane-play (another process) plays a
// capture of 30,000 messages per second into each of the window's own JACK ports for 10 s (3-byte
// messages, every 50th a short sysex), the window shown with both grids and the log on, and with
// arg 3 the History window open and following. Counters: messages lost, this process's CPU time per
// message, and how late the window answers a request posted every 20 ms from another thread (its
// response time).
void BM_JackFloodTwoInputsLogOn(benchmark::State &state) {
    const int perSecond = static_cast<int>(state.range(0)), seconds = static_cast<int>(state.range(1));
    const bool history = state.range(2) != 0;
    e2e::TJackServer server;
    if (!StartJack(state, server))
        return;
    QTemporaryDir dir;
    const std::string capture = dir.filePath("flood.mid").toStdString();
    const long perInput = static_cast<long>(perSecond) * seconds;
    {
        TCaptureWriter w;
        w.Open(capture);
        const int perMs = perSecond / 1000;
        for (long i = 0; i < perInput; ++i)
            for (int side : {1, 0}) {
                const auto ms = static_cast<std::uint32_t>(i / perMs);
                if (i % 50 == 49)
                    w.Add(side, ms, TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7}));
                else
                    w.Add(side, ms,
                          TMyMidiEvent::Short(side ? 0x90 : 0xB0, static_cast<std::uint8_t>(i & 0x7F), 0x40));
            }
        w.Finish();
    }
    auto w = WindowOnOwnJackPorts(dir);
    const QString log = dir.filePath("flood.txt");
    w->AskLogFileName = [&](const QString &) { return log; };
    w->ChooseLogFile();
    w->SetLogging(true);
    if (history)
        w->History1->trigger();
    TPlayIntoWindow play(capture);
    for (auto _ : state) {
        rusage r0{};
        getrusage(RUSAGE_SELF, &r0);
        const double ui0 = ThreadCpuSeconds();
        std::atomic<bool> playing{true};
        std::vector<double> late; // ms, UI thread only
        std::thread asker([&] {
            while (playing) {
                const auto asked = std::chrono::steady_clock::now();
                QMetaObject::invokeMethod(w.get(), [&late, asked] {
                    late.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const int exit = play.Wait();
        playing = false;
        asker.join();
        QCoreApplication::processEvents();
        rusage r1{};
        getrusage(RUSAGE_SELF, &r1);
        const auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
        const double cpu = secs(r1.ru_utime) - secs(r0.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_stime);
        const double ui = ThreadCpuSeconds() - ui0;
        const double lost = static_cast<double>(w->MidiInput1->DroppedCount() + w->MidiInput2->DroppedCount());
        const bool following = !history || w->HistoryWindow->Table->Following();
        const double stored = static_cast<double>(w->History->Store.Count());
        w->close();
        w.reset();
        long records = 0; // each record ends in an empty line
        {
            std::ifstream in(log.toStdString());
            for (std::string line; std::getline(in, line);)
                records += line == "\r";
        }
        std::sort(late.begin(), late.end());
        const double sent = 2.0 * perInput;
        state.counters["sent"] = sent;
        state.counters["logged"] = static_cast<double>(records);
        state.counters["lost"] = lost;
        state.counters["cpu_us_per_msg"] = cpu / sent * 1e6;
        state.counters["ui_us_per_msg"] = ui / sent * 1e6;
        state.counters["response_ms_max"] = late.empty() ? 0 : late.back();
        state.counters["response_ms_p99"] = late.empty() ? 0 : late[late.size() * 99 / 100];
        state.counters["play_exit"] = exit;
        state.counters["stored"] = stored;
        state.counters["following"] = following;
    }
}
BENCHMARK(BM_JackFloodTwoInputsLogOn)
    ->Args({30000, 10, 0})
    ->Args({30000, 10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Timing through JACK: a capture with irregular gaps (0 to 4 ms, both sides) replayed by
// korvane-play into the window's own ports while the window records a capture; the recorded gaps of
// each side against the original's. Counters: the error of the gaps in ms (median, 99th percentile,
// maximum) and the messages that did not come back.
void BM_ReplayAndRecordTiming(benchmark::State &state) {
    e2e::TJackServer server;
    if (!StartJack(state, server))
        return;
    QTemporaryDir dir;
    const std::string original = dir.filePath("original.mid").toStdString();
    const QString recorded = dir.filePath("recorded.mid");
    constexpr int kCount = 4000;
    {
        TCaptureWriter w;
        w.Open(original);
        std::uint32_t seed = 12345, ms = 100;
        for (int i = 0; i < kCount; ++i) {
            seed = seed * 1103515245u + 12345u;
            ms += (seed >> 16) % 5;
            const int side = (seed >> 8) & 1;
            if (i % 10 == 9)
                w.Add(side, ms, TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7}));
            else
                w.Add(side, ms, TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(i & 0x7F), 0x40));
        }
        w.Finish();
    }
    for (auto _ : state) {
        auto w = WindowOnOwnJackPorts(dir);
        w->AskCaptureFileName = [&](const QString &) { return recorded; };
        w->RecordCapture1->trigger();
        TPlayIntoWindow play(original);
        const int exit = play.Wait();
        state.SetLabel(play.Report());
        w->RecordCapture1->trigger();
        w->close();
        w.reset();
        // Times of each side in microseconds, as the captures hold them.
        auto times = [](const std::string &path) {
            std::vector<double> t[2];
            ReadSmfFile(path, 1, [&](TCaptureEvent &&e) { t[e.SourceIndex].push_back(static_cast<double>(e.TimeUs)); });
            return std::array<std::vector<double>, 2>{t[0], t[1]};
        };
        const auto a = times(original), b = times(recorded.toStdString());
        std::vector<double> errors;
        for (int s : {0, 1})
            for (std::size_t i = 1; i < std::min(a[s].size(), b[s].size()); ++i)
                errors.push_back(std::abs((b[s][i] - b[s][i - 1]) - (a[s][i] - a[s][i - 1])) / 1000.0);
        std::sort(errors.begin(), errors.end());
        const auto at = [&](double share) {
            return errors.empty() ? -1.0 : errors[static_cast<std::size_t>(share * (errors.size() - 1))];
        };
        state.counters["gap_err_ms_p50"] = at(0.5);
        state.counters["gap_err_ms_p99"] = at(0.99);
        state.counters["gap_err_ms_max"] = at(1.0);
        state.counters["missing"] = static_cast<double>(a[0].size() + a[1].size()) -
                                    static_cast<double>(b[0].size() + b[1].size());
        state.counters["play_exit"] = exit;
    }
}
BENCHMARK(BM_ReplayAndRecordTiming)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv) {
    // Offscreen unless a platform is asked for (QT_QPA_PLATFORM=xcb measures under X).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KitStartup();
    SetErrorBoxHook([](const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    // --make-capture FILE COUNT writes a capture of COUNT messages of the corpus (one every 100 µs);
    // --open-capture FILE [history] [log] opens one as the File menu does and reports its figures;
    // --read-capture FILE only reads it, as the opener's feeder does.
    if (argc >= 4 && std::strcmp(argv[1], "--make-capture") == 0) {
        MakeCapture(QString::fromLocal8Bit(argv[2]), std::strtoull(argv[3], nullptr, 10));
        KitShutdown();
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--read-capture") == 0) {
        ReadCaptureAlone(QString::fromLocal8Bit(argv[2]));
        KitShutdown();
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--open-capture") == 0) {
        bool history = false, log = false;
        for (int i = 3; i < argc; ++i) {
            history = history || std::strcmp(argv[i], "history") == 0;
            log = log || std::strcmp(argv[i], "log") == 0;
        }
        OpenCaptureFile(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(), history, log);
        KitShutdown();
        return 0;
    }
    // With a filter only the chosen benchmarks run, not the million-message runs; the filter
    // "OpenCapture" runs only the opening of a capture of a million messages.
    bool filtered = false, openOnly = false;
    for (int i = 1; i < argc; ++i) {
        filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
        openOnly = openOnly || std::strcmp(argv[i], "--benchmark_filter=OpenCapture") == 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!filtered)
        MillionMessages();
    if (!filtered || openOnly) {
        OpenMillionMessageCapture(false);
        OpenMillionMessageCapture(true);
    }
    benchmark::Shutdown();
    KitShutdown();
    return 0;
}
