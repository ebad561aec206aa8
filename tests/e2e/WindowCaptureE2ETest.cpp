// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the real device layer through a private JACK server: Korvane's own ports,
// "lost N" when a queue overflows, inputs that come back with their server, a capture that is
// recorded, decoded by korvane-decode and played back by korvane-play into the own ports, and
// every kind of capture file read alike by the window and both tools.

#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FrmMain.h"
#include "HistoryWindow.h"
#include "MessageRows.h"
#include "InputSide.h"
#include "JackHarness.h"
#include "MidiBackend.h"
#include "MidiInput.h"
#include "RingModel.h"
#include "Smf.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class WindowE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::ServerMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        std::string error;
        ASSERT_TRUE(Server.Start(&error)) << error;
        Nm = std::make_unique<e2e::TJackSender>("korvane-e2e-synth", "nm");
        Pc = std::make_unique<e2e::TJackSender>("korvane-e2e-editor", "pc");
        Patchbay = std::make_unique<e2e::TPatchbay>();
        IniFileName = Dir.filePath("korvane.INI");
        MessageFilter = {};
        PreviousHook = SetErrorBoxHook([this](const QString &text) { Errors << text; });
        W = std::make_unique<TFormMain>(nullptr); // the system's device layer
        // Opening a capture over a session asks first; these runs say yes.
        W->HistoryWindow->AskQuestion = [](const QString &) { return true; };
        // The ring takes its size from the window as shown: tall enough for every row of a test.
        W->resize(W->width(), 900);
        W->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (W)
            W->close();
        W.reset();
        Patchbay.reset();
        Nm.reset();
        Pc.reset();
        Server.Stop();
        SetErrorBoxHook(PreviousHook);
        MessageFilter = {};
    }

    static QString OwnJack() { return QString::fromStdString(OwnPortName("JACK")); }
    // Both inputs on Korvane's own JACK ports, the senders connected to them.
    void StartOnOwnPorts() {
        W->SetInput1Name(OwnJack());
        W->SetInput2Name(OwnJack());
        W->SetRunning(true);
        ASSERT_TRUE(W->MidiInput1->IsOpen() && W->MidiInput2->IsOpen());
        ASSERT_TRUE(Patchbay->Connect("korvane-e2e-synth:nm", "Korvane nm:nm in"));
        ASSERT_TRUE(Patchbay->Connect("korvane-e2e-editor:pc", "Korvane pc:pc in"));
        WarmUp();
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int r = 1; r < W->Rows->CurrentRow; ++r)
            rows.push_back(W->InterpretedModel->Cell(r, 0) + " " + W->InterpretedModel->Cell(r, 2));
        return rows;
    }
    bool WaitForRows(int count, std::chrono::milliseconds timeout = 5s) {
        return e2e::WaitFor([&] { return W->Rows->CurrentRow - 1 >= count; }, timeout);
    }
    // A connection carries messages some cycles after it was made: send until a row shows.
    void WarmUp() {
        for (e2e::TJackSender *sender : {Nm.get(), Pc.get()}) {
            const int before = W->Rows->CurrentRow;
            bool arrived = false;
            for (int i = 0; i < 50 && !arrived; ++i) {
                sender->Send({0xB0, 0x7F, 0x7F});
                arrived = e2e::WaitFor([&] { return W->Rows->CurrentRow > before; }, 100ms);
            }
            ASSERT_TRUE(arrived) << "no row arrived through Korvane's own port";
        }
        e2e::WaitFor([] { return false; }, 150ms);
        W->SpeedButtonCls->click();
    }

    e2e::TJackServer Server;
    std::unique_ptr<e2e::TJackSender> Nm, Pc;
    std::unique_ptr<e2e::TPatchbay> Patchbay;
    QTemporaryDir Dir;
    std::unique_ptr<TFormMain> W;
    QStringList Errors;
    TErrorBoxHook PreviousHook;
};

TEST_F(WindowE2E, SendersConnectedToTheOwnPortsMakeRows) {
    StartOnOwnPorts();
    Nm->Send({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    ASSERT_TRUE(WaitForRows(1));
    Pc->Send({0x90, 0x3C, 0x40});
    Pc->Send({0xF8});
    ASSERT_TRUE(WaitForRows(2));
    e2e::WaitFor([] { return false; }, 100ms);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"NM A 05 ok      NM info lights - 8 bytes", "pc note on"}));
    EXPECT_EQ(W->LabelNm->text(), "nm");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(WindowE2E, AFloodThatOverflowsTheQueueShowsLostN) {
    StartOnOwnPorts();
    // The window takes nothing while sysex pieces of 4 KB arrive, 76 more than the queue's bound holds.
    std::vector<std::uint8_t> piece(TMidiInput::SysexBufferSize, 0x11);
    piece.front() = 0xF0;
    piece.back() = 0xF7;
    const std::size_t fits =
        TMidiInput::QueueLimitBytes / TMidiInput::QueuedBytesOf(TMyMidiEvent::Sysex(piece));
    const std::size_t kSent = fits + 76;
    const std::size_t before = Nm->Written().size();
    for (std::size_t i = 0; i < kSent; ++i)
        Nm->Send(piece);
    // Until the input has them all, or for two seconds after the sender wrote the last.
    const auto taken = [&] { return W->MidiInput1->QueuedCount() + W->MidiInput1->DroppedCount() >= kSent; };
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!taken() && Nm->Written().size() - before < kSent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Nm->Written().size() - before, kSent);
    deadline = std::chrono::steady_clock::now() + 2s;
    while (!taken() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const std::size_t queued = W->MidiInput1->QueuedCount(), dropped = W->MidiInput1->DroppedCount();
    const std::size_t cycles = W->MidiInput1->MissedCycles();
    if (cycles == 0) {
        ASSERT_EQ(queued, fits);
    } else {
        // PipeWire does not wait for a late client as jackd -S does. A cycle the input missed is
        // queued as a gap, which the bound never drops: beyond the pieces that fit.
        EXPECT_EQ(e2e::ServerKind(), e2e::EServerKind::PipeWire) << cycles << " cycles missed";
        ASSERT_GE(queued, fits);
        ASSERT_LE(queued, fits + cycles);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(W->LabelNmLost->isVisibleTo(W.get()));
    if (cycles == 0 && queued + dropped == kSent) {
        EXPECT_EQ(W->LabelNmLost->text().toStdString(), "lost 76");
    } else {
        // The pieces of a missed cycle never reached the input, and how many they were it cannot
        // know: the label shows what it counted, the cycles apart.
        EXPECT_EQ(e2e::ServerKind(), e2e::EServerKind::PipeWire) << queued + dropped << " of " << kSent;
        std::string expected = "lost ";
        if (dropped > 0 || cycles == 0)
            expected += std::to_string(dropped);
        if (cycles > 0)
            expected += (dropped > 0 ? " + " : "") + std::to_string(cycles) + (cycles == 1 ? " cycle" : " cycles");
        EXPECT_EQ(W->LabelNmLost->text().toStdString(), expected);
    }
    if (dropped > 0) {
        EXPECT_TRUE(W->LabelNmLost->toolTip().contains("dropped"));
    }
    // pc sent nothing: its label shows only cycles its input missed.
    EXPECT_EQ(W->LabelPcLost->isVisibleTo(W.get()), W->MidiInput2->MissedCycles() > 0);
    W->SpeedButtonCls->click();
    EXPECT_FALSE(W->LabelNmLost->isVisibleTo(W.get()));
}

TEST_F(WindowE2E, InputsOpenAgainWhenTheirJackServerComesBack) {
    W->SideNm->TimerInputCheck->setInterval(100);
    W->SidePc->TimerInputCheck->setInterval(100);
    W->SetInput1Name(QString::fromStdString(Nm->ProductName()));
    W->SetInput2Name(OwnJack());
    W->SetRunning(true);
    ASSERT_TRUE(W->MidiInput1->IsOpen() && W->MidiInput2->IsOpen());

    Patchbay.reset();
    Nm.reset();
    Pc.reset();
    Server.Stop();
    ASSERT_TRUE(e2e::WaitFor([&] { return W->LabelNm->text() == "nm not available"; }, 5s));
    ASSERT_TRUE(e2e::WaitFor([&] { return W->LabelPc->text() == "pc not available"; }, 5s));
    EXPECT_TRUE(W->Input1Open() && W->Input2Open());

    std::string error;
    ASSERT_TRUE(Server.Start(&error)) << error;
    Nm = std::make_unique<e2e::TJackSender>("korvane-e2e-synth", "nm");
    Pc = std::make_unique<e2e::TJackSender>("korvane-e2e-editor", "pc");
    Patchbay = std::make_unique<e2e::TPatchbay>();
    ASSERT_TRUE(e2e::WaitFor([&] { return W->LabelNm->text() == "nm" && W->LabelPc->text() == "pc"; }, 10s));
    ASSERT_TRUE(Patchbay->Connect("korvane-e2e-editor:pc", "Korvane pc:pc in"));
    WarmUp();
    Nm->Send({0x90, 0x3C, 0x40});
    ASSERT_TRUE(WaitForRows(1));
    Pc->Send({0xB0, 0x07, 0x64});
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"NM note on", "pc control change"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(WindowE2E, ACaptureHoldsEveryEventInTimeDecodesLikeTheLogAndPlaysBackTheSameRows) {
    StartOnOwnPorts();
    const QString capture = Dir.filePath("take.mid");
    const QString log = Dir.filePath("take.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->Openlogfile1->trigger();
    W->SetLogging(true);
    W->AskCaptureFileName = [&](const QString &) { return capture; };
    // What each sender wrote before the recording (the warm-up) is not in it.
    const std::size_t firstWritten[2] = {Pc->Written().size(), Nm->Written().size()};
    const std::int64_t before = SteadyUs();
    W->RecordCapture1->trigger();
    const std::int64_t after = SteadyUs();
    ASSERT_TRUE(W->Recorder->Recording());

    // Both sides in turn, each in a cycle of its own (20 ms apart, or two periods where a period
    // is longer), while the window runs its loop as usual.
    const double periodUs = Nm->PeriodUs();
    const auto spacing = std::max<std::chrono::milliseconds>(
        20ms, std::chrono::milliseconds(static_cast<int>(2 * periodUs / 1000) + 1));
    const Bytes messages[] = {{0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7},
                              {0x90, 0x3C, 0x40},
                              {0xF0, 0x33, 0x4D, 0x06, 0x05, 0x40, 0x02, 0x01, 0x00, 0x40, 0xF7},
                              {0xC3, 0x05},
                              {0xB1, 0x07, 0x10},
                              {0xF0, 0x33, 0x03, 0x06, 0x00, 0x03, 0x04, 0xF7}};
    // Not at once: a cycle that runs late takes in a message sent after the recording began at a
    // frame before it, and the recording starts at that frame's time.
    e2e::WaitFor([] { return false; }, spacing);
    int count = 0;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < std::size(messages); ++i, ++count) {
            (i % 2 == 0 ? Nm : Pc)->Send(messages[i]);
            e2e::WaitFor([] { return false; }, spacing);
        }
    }
    ASSERT_TRUE(WaitForRows(count));
    W->RecordCapture1->trigger();
    const std::vector<std::string> liveRows = Rows();

    std::vector<TCaptureEvent> events;
    ReadSmfFile(capture.toStdString(), 1, [&](TCaptureEvent &&e) { events.push_back(std::move(e)); });
    ASSERT_EQ(static_cast<int>(events.size()), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const Bytes &m = messages[i % std::size(messages)];
        EXPECT_EQ(events[i].SourceIndex, i % 2 == 0 ? 1 : 0);
        const Bytes got =
            events[i].Event.StatusByte == 0xF0
                ? events[i].Event.SysexBytes
                : Bytes{events[i].Event.StatusByte, events[i].Event.DataByte1, events[i].Event.DataByte2};
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(m.size())), m);
    }

    // Each event is stamped by the frame its sender wrote it at. Between two events of one input
    // the stamps are as far apart as their frames at the sample rate, to rounding to microseconds
    // (two) and the slow correction of the input's clock onto the steady clock. Stamps by JACK's
    // filtered estimate of each cycle's time were 5 to 800 us off over these 40 ms under jackd's
    // dummy driver, the more the busier the machine (its cycles overrun, and it starts counting
    // anew), and within a microsecond under PipeWire. And each stamp is within a period of its
    // frame's time by JACK's estimate (the recording began between before and after).
    // The input's clock follows JACK's time by at most 0.1 % of the time elapsed, and steps forward
    // when JACK's time runs a period ahead of the frames. PipeWire's frames follow the system clock
    // within a few ppm: the gaps are the frames' to that share. jackd's dummy driver is no clock:
    // its frames ran 0.03 % to 0.13 % behind the system clock on a quiet machine and 1 % to 6 % on
    // a busy one (its cycles overrun and it counts anew), so there a gap is the frames' within 2 %
    // and the period the clock may step forward, and a stamp within three periods of JACK's time.
    const bool pipewire = e2e::ServerKind() == e2e::EServerKind::PipeWire;
    const double kGapToleranceUs = pipewire ? 5 : 5 + periodUs, kGapToleranceShare = pipewire ? 0.001 : 0.02;
    const double periodsOff = pipewire ? 1 : 3;
    for (int side : {1, 0}) {
        SCOPED_TRACE(side ? "nm" : "pc");
        const std::vector<e2e::TJackSender::TWritten> all = (side ? Nm : Pc)->Written();
        const std::vector<e2e::TJackSender::TWritten> written(all.begin() + firstWritten[side], all.end());
        std::vector<std::uint64_t> stamps;
        for (const TCaptureEvent &e : events)
            if (e.SourceIndex == side)
                stamps.push_back(e.TimeUs);
        ASSERT_EQ(stamps.size(), written.size());
        const double frameUs = 1e6 / Nm->SampleRate();
        for (std::size_t k = 0; k < stamps.size(); ++k) {
            SCOPED_TRACE(k);
            const auto t = static_cast<std::int64_t>(stamps[k]);
            EXPECT_GE(t, written[k].FrameSteadyUs - after - periodsOff * periodUs);
            EXPECT_LE(t, written[k].FrameSteadyUs - before + periodsOff * periodUs);
            if (k == 0)
                continue;
            const double frames = static_cast<std::int32_t>(written[k].Frame - written[k - 1].Frame);
            EXPECT_NEAR(static_cast<double>(stamps[k]) - static_cast<double>(stamps[k - 1]), frames * frameUs,
                        kGapToleranceUs + kGapToleranceShare * frames * frameUs);
        }
    }

    // korvane-decode prints the rows of the log file.
    QProcess decode;
    decode.start(QStringLiteral(DECODE_TOOL), {capture});
    ASSERT_TRUE(decode.waitForFinished(20000));
    EXPECT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    QString fromDecode;
    for (const QString &line :
         QString::fromLatin1(decode.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        fromDecode += f.value(0) + ' ' + f.value(2) + "\r\n\r\n";
    }
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(fromDecode.toStdString(), QString::fromLatin1(logFile.readAll()).toStdString());

    // korvane-play feeds the capture into the own ports: the same rows in the same order.
    W->SpeedButtonCls->click();
    QProcess play;
    play.start(QStringLiteral(PLAY_TOOL), {"--api", "jack", "--port-prefix", "e2e play", "--wait", capture});
    ASSERT_TRUE(play.waitForStarted(5000));
    std::string nmOut, pcOut;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            nmOut = Patchbay->FindOutput("e2e play", "nm out");
            pcOut = Patchbay->FindOutput("e2e play", "pc out");
            return !nmOut.empty() && !pcOut.empty();
        },
        10s))
        << play.readAllStandardError().toStdString();
    ASSERT_TRUE(Patchbay->Connect(nmOut, "Korvane nm:nm in"));
    ASSERT_TRUE(Patchbay->Connect(pcOut, "Korvane pc:pc in"));
    ASSERT_TRUE(WaitForRows(count, 15s))
        << W->Rows->CurrentRow - 1 << " rows; " << play.readAllStandardError().toStdString();
    ASSERT_TRUE(play.waitForFinished(15000));
    EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
    e2e::WaitFor([] { return false; }, 100ms);
    EXPECT_EQ(Rows(), liveRows);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

// One rule for what a file is, in all three programs: the same file gives the same rows in the
// window, in korvane-decode and through korvane-play, or is refused with the same reason.
TEST_F(WindowE2E, EveryKindOfCaptureReadsTheSameInTheWindowAndBothTools) {
    StartOnOwnPorts();
    const Bytes lights = {0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7};
    const std::string lightsRow = "NM A 05 ok      NM info lights - 8 bytes";
    {
        TCaptureWriter w;
        w.Open(Dir.filePath("take.mid").toStdString());
        w.Add(1, 0, TMyMidiEvent::Sysex(lights));
        w.Add(0, 30, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.Finish();
    }
    QFile smfFile(Dir.filePath("take.mid"));
    ASSERT_TRUE(smfFile.open(QIODevice::ReadOnly));
    const std::string smf = smfFile.readAll().toStdString();
    const struct {
        const char *Name;
        std::string Content;
        std::vector<std::string> Rows; // in the window's form: source and meaning
        const char *Error;             // "" when the file is read
    } cases[] = {
        {"take.mid", smf, {lightsRow, "pc note on"}, ""},
        {"take.bin", smf, {lightsRow, "pc note on"}, ""}, // the header decides, not the name
        {"picture.mid",
         "\x89PNG\r\n\x1a\n\x90\x3C\x40",
         {},
         "is not a Standard MIDI File (it does not begin with MThd)"},
        {"empty.mid", "", {}, "the file is empty"},
        {"dump.syx", "\x90\x3C\x40\xB0\x07\x64", {"NM note on", "NM control change"}, ""},
        {"text.syx", "90 3C 40\n", {}, ""}, // raw bytes, whatever they look like: no status, no row
        {"dump.txt", "90 3C 40\n C1 05\n", {"NM note on", "NM program change"}, ""},
        {"dump.raw", "\x90\x3C\x40\n", {"NM note on"}, ""}, // not text on its first line
        {"notes.txt", "note: 90 3C 40\n", {}, ""},          // nor here: raw, and no status
        {"late.txt", "90 3C 40\nzz 05\n", {"NM note on"}, "line 2, column 1: not a hexadecimal byte: 'zz'"},
    };
    std::vector<std::string> played[2]; // what korvane-play must deliver, per side
    QStringList toPlay;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Dir.filePath(c.Name);
        std::ofstream(path.toStdString(), std::ios::binary) << c.Content;

        W->SpeedButtonCls->click();
        Errors.clear();
        W->AskOpenCaptureName = [path] { return path; };
        W->OpenCapture1->trigger();
        ASSERT_TRUE(e2e::WaitFor([&] { return !W->OpeningCapture(); }, 10s));
        EXPECT_EQ(Rows(), c.Rows) << "window";
        if (*c.Error) {
            ASSERT_EQ(Errors.size(), 1);
            EXPECT_TRUE(Errors[0].contains(c.Error)) << Errors[0].toStdString();
        } else {
            EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        }

        QProcess decode;
        decode.start(QStringLiteral(DECODE_TOOL), {path});
        ASSERT_TRUE(decode.waitForFinished(20000));
        std::vector<std::string> rows;
        for (const QString &line :
             QString::fromLatin1(decode.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('\t');
            rows.push_back((f.value(0) + ' ' + f.value(2)).toStdString());
        }
        const std::string err = decode.readAllStandardError().toStdString();
        EXPECT_EQ(rows, c.Rows) << "korvane-decode";
        EXPECT_EQ(decode.exitCode() != 0, *c.Error != 0) << err;
        EXPECT_NE(err.find(c.Error), std::string::npos) << err;

        if (*c.Error) { // refused before anything is played
            QProcess play;
            play.start(QStringLiteral(PLAY_TOOL), {"--api", "jack", path});
            ASSERT_TRUE(play.waitForFinished(20000));
            const std::string playErr = play.readAllStandardError().toStdString();
            EXPECT_NE(play.exitCode(), 0) << playErr;
            EXPECT_NE(playErr.find(c.Error), std::string::npos) << playErr;
            EXPECT_EQ(playErr.find("playing into"), std::string::npos) << playErr;
            continue;
        }
        toPlay << path;
        for (const std::string &row : c.Rows)
            played[row.rfind("NM", 0) == 0 ? 1 : 0].push_back(row);
    }

    // The files that were read, played into the own ports: the same rows on each side, in order.
    W->SpeedButtonCls->click();
    QProcess play;
    play.start(QStringLiteral(PLAY_TOOL),
               QStringList{"--api", "jack", "--rate", "200", "--port-prefix", "e2e kinds", "--wait"} +
                   toPlay);
    ASSERT_TRUE(play.waitForStarted(5000));
    std::string nmOut, pcOut;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            nmOut = Patchbay->FindOutput("e2e kinds", "nm out");
            pcOut = Patchbay->FindOutput("e2e kinds", "pc out");
            return !nmOut.empty() && !pcOut.empty();
        },
        10s))
        << play.readAllStandardError().toStdString();
    ASSERT_TRUE(Patchbay->Connect(nmOut, "Korvane nm:nm in"));
    ASSERT_TRUE(Patchbay->Connect(pcOut, "Korvane pc:pc in"));
    const int count = static_cast<int>(played[0].size() + played[1].size());
    ASSERT_TRUE(WaitForRows(count, 15s)) << W->Rows->CurrentRow - 1 << " rows";
    ASSERT_TRUE(play.waitForFinished(15000));
    const std::string playErr = play.readAllStandardError().toStdString();
    EXPECT_EQ(play.exitCode(), 0) << playErr;
    EXPECT_NE(playErr.find("korvane-play: " + std::to_string(count) + " messages sent"), std::string::npos)
        << playErr;
    e2e::WaitFor([] { return false; }, 100ms);
    std::vector<std::string> got[2];
    for (const std::string &row : Rows())
        got[row.rfind("NM", 0) == 0 ? 1 : 0].push_back(row);
    EXPECT_EQ(got[1], played[1]);
    EXPECT_EQ(got[0], played[0]);
}

} // namespace
