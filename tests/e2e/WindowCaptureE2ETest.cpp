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

#include <fstream>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A JACK client of the test that makes connections, as a patchbay or jack_connect would.
class TPatchbay {
public:
    TPatchbay() {
        jack_status_t status{};
        Client_ = jack_client_open("korvane-e2e-patchbay", JackNoStartServer, &status);
        if (!Client_)
            throw std::runtime_error("no JACK server");
    }
    ~TPatchbay() { jack_client_close(Client_); }
    // The output port of a client whose name starts with clientPrefix ("Name" or "Name-01", as
    // JACK renames a second client) and whose port is portName; "" when there is none.
    std::string FindOutput(const std::string &clientPrefix, const std::string &portName) const {
        std::string found;
        if (const char **ports = jack_get_ports(Client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
            for (const char **p = ports; *p && found.empty(); ++p) {
                const std::string name = *p;
                const std::string tail = ":" + portName;
                if (name.rfind(clientPrefix, 0) == 0 && name.size() > tail.size() &&
                    name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                    found = name;
            }
            jack_free(ports);
        }
        return found;
    }
    bool Connect(const std::string &from, const std::string &to) {
        const int r = jack_connect(Client_, from.c_str(), to.c_str());
        return r == 0 || r == EEXIST;
    }

private:
    jack_client_t *Client_ = nullptr;
};

class WindowE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (e2e::FindJackd().empty())
            GTEST_SKIP() << "jackd is not installed: the JACK end-to-end tests need the jackd2 package";
        std::string error;
        ASSERT_TRUE(Server.Start(&error)) << error;
        Nm = std::make_unique<e2e::TJackSender>("korvane-e2e-synth", "nm");
        Pc = std::make_unique<e2e::TJackSender>("korvane-e2e-editor", "pc");
        Patchbay = std::make_unique<TPatchbay>();
        IniFileName = Dir.filePath("korvane.INI");
        MessageFilter = {};
        PreviousHook = SetErrorBoxHook([this](const QString &text) { Errors << text; });
        W = std::make_unique<TFormMain>(nullptr); // the system's device layer
        // Each capture opened starts a session of its own in the History: yes, as the user says.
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
    std::unique_ptr<TPatchbay> Patchbay;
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
    for (std::size_t i = 0; i < kSent; ++i)
        Nm->Send(piece);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (W->MidiInput1->QueuedCount() + W->MidiInput1->DroppedCount() < kSent &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(W->MidiInput1->QueuedCount(), fits);
    QCoreApplication::processEvents();
    EXPECT_TRUE(W->LabelNmLost->isVisibleTo(W.get()));
    EXPECT_EQ(W->LabelNmLost->text().toStdString(), "lost 76");
    EXPECT_TRUE(W->LabelNmLost->toolTip().contains("dropped"));
    EXPECT_FALSE(W->LabelPcLost->isVisibleTo(W.get()));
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
    Patchbay = std::make_unique<TPatchbay>();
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
    const std::int64_t before = SteadyMs();
    W->RecordCapture1->trigger();
    const std::int64_t after = SteadyMs();
    ASSERT_TRUE(W->Recorder->Recording());

    // Both sides in turn, 20 ms apart, while the window runs its loop as usual.
    const Bytes messages[] = {{0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7},
                              {0x90, 0x3C, 0x40},
                              {0xF0, 0x33, 0x4D, 0x06, 0x05, 0x40, 0x02, 0x01, 0x00, 0x40, 0xF7},
                              {0xC3, 0x05},
                              {0xB1, 0x07, 0x10},
                              {0xF0, 0x33, 0x03, 0x06, 0x00, 0x03, 0x04, 0xF7}};
    std::vector<std::int64_t> sentAt;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < std::size(messages); ++i) {
            (i % 2 == 0 ? Nm : Pc)->Send(messages[i]);
            sentAt.push_back(SteadyMs());
            e2e::WaitFor([] { return false; }, 20ms);
        }
    }
    const int count = static_cast<int>(sentAt.size());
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
        // Arrival is within a server cycle (5.3 ms) of sending; the recording started between
        // before and after. An event is stamped with the time of its frame, and a cycle that runs
        // late on a busy machine takes in, at its first frame, what was sent after that frame's
        // time: so earlier than it was sent, too, by a cycle or, when the cycle itself was held up
        // (seen with a busy second process), by two. An event stamped with its neighbour's time
        // would be off by more: they are sent 20 ms apart.
        const std::int64_t t = events[i].TimeMs;
        EXPECT_GE(t, sentAt[i] - after - 12);
        EXPECT_LE(t, sentAt[i] - before + 12);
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
        {"picture.mid", "\x89PNG\r\n\x1a\n\x90\x3C\x40", {}, "no MThd header: not a Standard MIDI File"},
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
            EXPECT_TRUE(Errors[0].endsWith(QStringLiteral(": ") + c.Error) ||
                        Errors[0].contains(QString(": damaged MIDI file at byte 0: ") + c.Error))
                << Errors[0].toStdString();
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
