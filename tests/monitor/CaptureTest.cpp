// SPDX-License-Identifier: GPL-3.0-or-later
// Captures in the window: recording both inputs into a Standard MIDI File from the File menu, and
// opening a capture (.mid, .syx, hex text) through the same path as live events.

#include "CaptureFeeder.h"
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "HistorySession.h"
#include "IniFile.h"
#include "Knob.h"
#include "MidiBackend.h" // SteadyNowNs
#include "MonitorFixture.h"
#include "MonitorSettings.h"
#include "Notifications.h"
#include "Smf.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
const char *kLights = "F0 33 50 06 05 39 37 F7";

struct Read {
    std::vector<TCaptureEvent> Events;
    std::string Error;
};
Read ReadCapture(const QString &path) {
    Read r;
    try {
        ReadSmfFile(path.toStdString(), 1, [&](TCaptureEvent &&e) { r.Events.push_back(std::move(e)); });
    } catch (const std::exception &e) {
        r.Error = e.what();
    }
    return r;
}

class CaptureTest : public MonitorTest {
protected:
    QString Capture() const { return Dir.filePath("take.mid"); }
    void Record(const QString &path) {
        W->AskCaptureFileName = [path](const QString &) { return path; };
        W->RecordCapture1->trigger();
    }
    // What a run leaves in the settings about its recording.
    void Remember(const QString &file, bool recording) {
        TIniFile ini(IniFileName);
        TMonitorSettings::SaveRecording(ini, file, recording);
        ini.UpdateFile();
    }
    QStringList Captures() const { return QDir(Dir.path()).entryList({"*.mid"}, QDir::Files, QDir::Name); }
    // Opens a capture from the menu and waits until it is shown.
    void OpenFile(const QString &path) {
        W->AskOpenCaptureName = [path] { return path; };
        W->OpenCapture1->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !W->OpeningCapture(); }, 20000));
    }
    // The rows the grids hold, oldest first, as Row gives them.
    std::vector<std::string> GridRows(bool raw = false) const {
        const int ring = W->RawModel->GridRowCount() - 1;
        std::vector<std::string> rows;
        for (int k = W->Rows->RowsHeld(); k >= 1; --k)
            rows.push_back(Row((W->Rows->CurrentRow - 1 - k + ring) % ring + 1, raw));
        return rows;
    }
};

// The records of a log file ("source meaning"), in its order.
std::vector<std::string> LogRecords(const QString &path) {
    std::vector<std::string> records;
    for (const QByteArray &r : ReadAll(path).split('\n'))
        if (!r.trimmed().isEmpty())
            records.push_back(r.trimmed().toStdString());
    return records;
}

TEST_F(CaptureTest, RecordsEveryEventOfBothInputsBeforeTheFiltersAndFinishesOnStop) {
    Open();
    StartCapture();
    QCheckBox *lights = W->CheckBoxLedInfo; // hides the synthesizer's status lights from the rows
    QTest::mouseClick(lights, Qt::LeftButton);
    ASSERT_TRUE(lights->isChecked());
    Record(Capture());
    EXPECT_TRUE(W->Recorder->Recording());
    EXPECT_TRUE(W->RecordCapture1->isChecked());

    Play("Synth Out", kLights);
    std::this_thread::sleep_for(30ms);
    Play("Editor Out", "90 3C 40");
    Play("Synth Out", "F8"); // never taken, never recorded
    EXPECT_EQ(Row(1), "pc|3|note on");
    // A long sysex comes as pieces and stays whole in the file.
    std::vector<std::uint8_t> dump(5000, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // One millisecond is the file's resolution: events of the two inputs within one keep no order.
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Backend->Inject("Synth Out", dump), 1);
    QCoreApplication::processEvents();

    // Written within a second while recording: a reader sees it already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadCapture(Capture()).Events.size() == 4; }, 2000));

    W->RecordCapture1->trigger(); // stops
    EXPECT_FALSE(W->Recorder->Recording());
    EXPECT_FALSE(W->RecordCapture1->isChecked());
    const Read r = ReadCapture(Capture());
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Events.size(), 4u);
    EXPECT_EQ(r.Events[0].SourceIndex, 1);
    EXPECT_EQ(r.Events[0].Event.SysexBytes, Bytes(kLights));
    EXPECT_EQ(r.Events[1].SourceIndex, 0);
    EXPECT_EQ(r.Events[1].Event.StatusByte, 0x90);
    EXPECT_GE(r.Events[1].TimeMs, r.Events[0].TimeMs + 25);
    EXPECT_LE(r.Events[1].TimeMs, r.Events[0].TimeMs + 500);
    std::vector<std::uint8_t> whole = r.Events[2].Event.SysexBytes;
    whole.insert(whole.end(), r.Events[3].Event.SysexBytes.begin(), r.Events[3].Event.SysexBytes.end());
    EXPECT_EQ(whole, dump);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// A loss is marked in the capture where it happened, and an opened capture shows it again as a
// gap row of its input.
TEST_F(CaptureTest, GapsAreMarkedInTheCaptureAndShownAgainWhenItIsOpened) {
    Open();
    StartCapture();
    Record(Capture());
    Play("Synth Out", "90 3C 40");
    TPortGap cycles{TPortGap::MissedCycles};
    cycles.Count = 3;
    cycles.SpanNs = 16'000'000;
    ASSERT_EQ(Backend->InjectGap("Synth Out", cycles), 1);
    Play("Synth Out", "90 3D 40");
    Play("Editor Out", "B0 07 64");
    W->RecordCapture1->trigger(); // stops
    const Read r = ReadCapture(Capture());
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Events.size(), 4u);
    EXPECT_TRUE(r.Events[1].Event.IsGap());
    EXPECT_EQ(r.Events[1].SourceIndex, 1);

    W->SpeedButtonCls->click();
    OpenFile(Capture());
    EXPECT_EQ(Row(1), "NM|3|note on");
    EXPECT_EQ(Row(2), "NM||gap: missed 3 JACK cycles (16.0 ms)");
    EXPECT_EQ(Row(3), "NM|3|note on");
    EXPECT_EQ(Row(4), "pc|3|control change");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// The reader thread of pc is held up half a second while nm goes on: pc's events reach the window
// after nm's of a second were taken and written, and the capture still holds every event of both
// inputs at the time it arrived.
TEST_F(CaptureTest, AnInputWhoseReaderIsHeldUpKeepsItsTimesInTheCapture) {
    Open();
    StartCapture();
    Record(Capture());
    const auto note = [](std::uint8_t key) { return std::vector<std::uint8_t>{0x90, key, 0x40}; };
    constexpr std::int64_t kMs = 1'000'000;
    const std::int64_t t0 = SteadyNowNs() + 10 * kMs;
    for (std::uint8_t i = 0; i <= 10; ++i) {
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t0 + i * 100 * kMs)));
        ASSERT_EQ(Backend->Inject("Synth Out", note(i), t0 + i * 100 * kMs), 1);
        QCoreApplication::processEvents();
    }
    W->Recorder->Flush(); // as the flush timer does: nm's second is in the file
    ASSERT_GE(ReadCapture(Capture()).Events.size(), 10u);
    // pc's messages of 250 to 550 ms, handed over as its thread goes on.
    for (std::uint8_t i = 2; i <= 5; ++i)
        ASSERT_EQ(Backend->Inject("Editor Out", note(100 + i), t0 + i * 100 * kMs + 50 * kMs), 1);
    QCoreApplication::processEvents();
    W->RecordCapture1->trigger(); // stops
    const Read r = ReadCapture(Capture());
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Events.size(), 15u);
    std::string order;
    for (const TCaptureEvent &e : r.Events)
        order += (e.SourceIndex ? " nm" : " pc") + std::to_string(e.Event.DataByte1);
    EXPECT_EQ(order, " nm0 nm1 nm2 pc102 nm3 pc103 nm4 pc104 nm5 pc105 nm6 nm7 nm8 nm9 nm10")
        << "merged by time";
    // Each at its time after nm's first, to the microsecond (both inputs' times are rounded down).
    for (const TCaptureEvent &e : r.Events) {
        const std::int64_t key = e.Event.DataByte1 % 100;
        const std::int64_t since = std::int64_t(e.TimeUs) - std::int64_t(r.Events[0].TimeUs);
        EXPECT_LE(std::abs(since - key * 100'000 - (e.SourceIndex ? 0 : 50'000)), 2)
            << "source " << e.SourceIndex << " key " << key;
        EXPECT_FALSE(e.Event.IsGap());
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// A capture that reaches a limit of the file format (here a track of 64 bytes) gives way to a
// numbered one on the same clock, the full one finished beside the recording; the settings name the
// capture being written. Every event is in one of them, once, in its order and at its time.
TEST_F(CaptureTest, AFullCaptureGoesOnInANumberedOne) {
    Open();
    StartCapture();
    W->Recorder->TrackLimit = 64;
    Record(Capture());
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Backend->Inject("Synth Out", {0x90, static_cast<std::uint8_t>(i), 0x40}), 1);
        if (i % 10 == 0)
            Play("Editor Out", "B0 07 64");
        QCoreApplication::processEvents();
    }
    const QString last = W->Recorder->RecordingFileName;
    W->RecordCapture1->trigger(); // stops
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            TMonitorSettings s;
            s.Load(TIniFile(IniFileName));
            return s.UnfinishedCaptures.isEmpty();
        },
        5000))
        << "each full capture is finished";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    const QStringList files = Captures();
    ASSERT_GE(files.size(), 3) << files.join(", ").toStdString();
    EXPECT_EQ(files.front(), "take-2.mid");
    EXPECT_EQ(files.back(), "take.mid");
    EXPECT_EQ(last, Dir.filePath(QStringLiteral("take-%1.mid").arg(files.size())));
    TMonitorSettings s;
    s.Load(TIniFile(IniFileName));
    EXPECT_EQ(s.CaptureFile, last);
    int nm = 0, pc = 0;
    std::uint64_t lastUs = 0;
    for (int n = 1; n <= files.size(); ++n) {
        const QString file = n == 1 ? Capture() : Dir.filePath(QStringLiteral("take-%1.mid").arg(n));
        EXPECT_FALSE(IsRecordingForm(file.toStdString())) << file.toStdString();
        const Read r = ReadCapture(file);
        ASSERT_EQ(r.Error, "") << file.toStdString();
        EXPECT_FALSE(r.Events.empty()) << file.toStdString();
        for (const TCaptureEvent &e : r.Events) {
            EXPECT_GE(e.TimeUs, lastUs) << "one clock, going on";
            lastUs = e.TimeUs;
            if (e.SourceIndex == 1)
                EXPECT_EQ(e.Event.DataByte1, nm++) << file.toStdString();
            else
                ++pc;
        }
    }
    EXPECT_EQ(nm, 40);
    EXPECT_EQ(pc, 4);
}

TEST_F(CaptureTest, RecordingIsPersistedAndResumesWithoutOverwritingTheLastCapture) {
    Open();
    StartCapture();
    Record(Capture());
    Play("Editor Out", "90 3C 40");
    W->close(); // Exit finishes the capture
    W.reset();
    ASSERT_EQ(ReadCapture(Capture()).Events.size(), 1u);
    const QByteArray ini = ReadAll(IniFileName);
    EXPECT_TRUE(ini.contains("Recording=1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("CaptureFile=" + Capture().toUtf8()));

    Open();
    EXPECT_TRUE(W->Recorder->Recording());
    EXPECT_EQ(W->Recorder->RecordingFileName, Dir.filePath("take-2.mid"));
    EXPECT_EQ(W->Recorder->CaptureFileName, W->Recorder->RecordingFileName) << "the settings name it";
    Play("Editor Out", "B0 07 64");
    W->RecordCapture1->trigger();
    EXPECT_EQ(ReadCapture(Capture()).Events.size(), 1u); // the first run's capture is intact
    const Read second = ReadCapture(Dir.filePath("take-2.mid"));
    ASSERT_EQ(second.Events.size(), 1u);
    EXPECT_EQ(second.Events[0].Event.StatusByte, 0xB0);
    W->close();
    EXPECT_TRUE(ReadAll(IniFileName).contains("Recording=0"));
}

// Every start resumes beside the last run's capture: the number goes on instead of growing a suffix
// on a suffix, and a run that recorded nothing leaves no capture behind but is used again.
TEST_F(CaptureTest, ResumedRecordingsNumberOnAndLeaveNoEmptyCaptureBehind) {
    Open();
    StartCapture();
    Record(Capture());
    Play("Editor Out", "90 3C 40");
    W->close();
    const struct {
        const char *Plays; // nothing: a run that recorded nothing
        const char *Records;
    } runs[] = {{"B0 07 64", "take-2.mid"},
                {"", "take-3.mid"},
                {"", "take-3.mid"},
                {"80 3C 00", "take-3.mid"},
                {"", "take-4.mid"}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.Records);
        Open();
        ASSERT_TRUE(W->Recorder->Recording());
        EXPECT_EQ(W->Recorder->RecordingFileName, Dir.filePath(run.Records));
        if (*run.Plays) {
            StartCapture();
            Play("Editor Out", run.Plays);
        }
        W->close(); // the window's Exit: it records again at the next start
    }
    EXPECT_EQ(Captures(), (QStringList{"take-2.mid", "take-3.mid", "take-4.mid", "take.mid"}));
    EXPECT_EQ(ReadCapture(Dir.filePath("take-3.mid")).Events.size(), 1u);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// The settings say which file is being written as recording starts and stops, so that a process
// that dies without closing its window leaves them right; they are read here while it records.
TEST_F(CaptureTest, RecordingStateReachesTheSettingsAsItChangesNamingTheFileWritten) {
    const auto settings = [&] {
        TMonitorSettings s;
        s.Load(TIniFile(IniFileName));
        return std::make_pair(s.CaptureFile, s.Recording);
    };
    Open();
    StartCapture();
    Record(Capture());
    EXPECT_EQ(settings(), std::make_pair(Capture(), true));
    Play("Editor Out", "90 3C 40");
    W->RecordCapture1->trigger(); // stops
    EXPECT_EQ(settings(), std::make_pair(Capture(), false));
    Record(Capture());
    Play("Editor Out", "B0 07 64"); // a capture with content: resuming goes beside it
    const QByteArray leftByACrash = ReadAll(IniFileName);
    W->close();
    W.reset();
    WriteAll(IniFileName, leftByACrash); // as the dead process left them: recording
    Open(); // resumes beside the last capture
    ASSERT_TRUE(W->Recorder->Recording());
    EXPECT_EQ(settings(), std::make_pair(Dir.filePath("take-2.mid"), true));
    W->RecordCapture1->trigger();
    EXPECT_EQ(settings(), std::make_pair(Dir.filePath("take-2.mid"), false));
}

// A capture a killed recorder left in the recording form (which other programs refuse) is finished
// when the window starts and finds it in its settings, before a recording resumes beside it; one a
// running recorder holds is left alone.
TEST_F(CaptureTest, ACaptureLeftInTheRecordingFormIsFinishedAtStartUnlessARecorderHoldsIt) {
    const auto remember = [&](const QString &file, bool recording) {
        TIniFile ini(IniFileName);
        TMonitorSettings::SaveRecording(ini, file, recording);
        ini.UpdateFile();
    };
    TCaptureWriter live;
    live.Open(Dir.filePath("live.mid").toStdString());
    live.Add(1, 0, TMyMidiEvent::Sysex(Bytes(kLights)));
    live.Add(0, 10, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
    live.Flush();
    // A copy of a capture being written is what a kill leaves: the recording form, unlocked.
    WriteAll(Capture(), ReadAll(Dir.filePath("live.mid")));
    ASSERT_TRUE(IsRecordingForm(Capture().toStdString()));
    remember(Capture(), true);
    Open();
    EXPECT_FALSE(IsRecordingForm(Capture().toStdString()));
    const Read finished = ReadCapture(Capture());
    EXPECT_EQ(finished.Error, "");
    ASSERT_EQ(finished.Events.size(), 2u);
    EXPECT_EQ(finished.Events[1].Event.StatusByte, 0x90);
    EXPECT_EQ(W->Recorder->RecordingFileName, Dir.filePath("take-2.mid")) << "resumed beside it";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    W->close();
    W.reset();

    remember(Dir.filePath("live.mid"), false);
    Open();
    EXPECT_TRUE(IsRecordingForm(Dir.filePath("live.mid").toStdString())) << "still being recorded";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// A capture that cannot be finished at one start (here a folder in the way of its finished form)
// stays in the settings and is finished at a later start, while recordings go on beside it.
TEST_F(CaptureTest, ACaptureThatCouldNotBeFinishedIsFinishedAtALaterStart) {
    {
        TCaptureWriter live;
        live.Open(Dir.filePath("live.mid").toStdString());
        live.Add(0, 10, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        live.Flush();
        WriteAll(Capture(), ReadAll(Dir.filePath("live.mid"))); // what a kill leaves
    }
    ASSERT_TRUE(QDir(Dir.path()).mkdir("take.mid.finishing"));
    Remember(Capture(), true);
    Open();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Cannot finish the capture \"%1\"").arg(Capture())))
        << Errors[0].toStdString();
    EXPECT_TRUE(IsRecordingForm(Capture().toStdString()));
    EXPECT_EQ(W->Recorder->RecordingFileName, Dir.filePath("take-2.mid"));
    StartCapture();
    Play("Editor Out", "B0 07 64");
    W->close();
    W.reset();

    // Still in the way: still unfinished, and still remembered.
    Errors.clear();
    Open();
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_EQ(W->Recorder->RecordingFileName, Dir.filePath("take-3.mid"));
    W->close();
    W.reset();

    ASSERT_TRUE(QDir(Dir.path()).rmdir("take.mid.finishing"));
    Errors.clear();
    Open();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    EXPECT_FALSE(IsRecordingForm(Capture().toStdString()));
    const Read finished = ReadCapture(Capture());
    EXPECT_EQ(finished.Error, "");
    EXPECT_EQ(finished.Events.size(), 1u);
    W->close();
    W.reset();
    TMonitorSettings s;
    s.Load(TIniFile(IniFileName));
    EXPECT_TRUE(s.UnfinishedCaptures.isEmpty()) << s.UnfinishedCaptures.join(", ").toStdString();
}

TEST_F(CaptureTest, AFileThatCannotBeCreatedIsReportedAndNothingRecords) {
    Open();
    Record(Dir.filePath("no/such/folder/take.mid"));
    EXPECT_FALSE(W->Recorder->Recording());
    EXPECT_FALSE(W->RecordCapture1->isChecked());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Cannot record the capture")) << Errors[0].toStdString();
}

TEST_F(CaptureTest, OpenedCapturesMakeRowsLogRecordsAndSheetsLikeLiveEvents) {
    Open();
    // A capture of both inputs, with a message the filter hides.
    {
        TCaptureWriter w;
        w.Open(Capture().toStdString());
        w.Add(1, 0, TMyMidiEvent::Sysex(Bytes(kLights)));
        w.Add(0, 10, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.Add(1, 20, TMyMidiEvent::Short(0xB0, 7, 100));
        w.Finish();
    }
    QTest::mouseClick(W->CheckBoxLedInfo, Qt::LeftButton);
    const QString log = Dir.filePath("log.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->Openlogfile1->trigger();
    W->SetLogging(true);
    QStringList debugLog;
    W->DebugLogLine = [&](const QString &line) { debugLog << line; };
    OpenFile(Capture());
    // The debug log notes when the capture was shown whole.
    EXPECT_EQ(debugLog, QStringList{"Capture opened: 3 messages from \"" + Capture() + '"'});
    EXPECT_EQ(Row(1), "pc|3|note on");
    EXPECT_EQ(Row(2), "NM|3|control change");
    EXPECT_EQ(Row(3), "");
    EXPECT_EQ(ReadAll(log), "pc note on\r\n\r\nNM control change\r\n\r\n");

    // Raw bytes and hex text come from the synthesizer's side, split like a receiver.
    WriteAll(Dir.filePath("dump.syx"), QByteArray::fromHex("903c40b00764"));
    WriteAll(Dir.filePath("dump.txt"), "80 3C 00\n 3D 00\n");
    W->SpeedButtonCls->click();
    OpenFile(Dir.filePath("dump.syx"));
    OpenFile(Dir.filePath("dump.txt"));
    EXPECT_EQ(Row(1), "NM|3|note on");
    EXPECT_EQ(Row(2), "NM|3|control change");
    EXPECT_EQ(Row(3), "NM|3|note off");
    EXPECT_EQ(Row(4), "NM|3|note off"); // running status
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// Messages the interpreter cannot read (cut short) are rows like any other; the file is fed to its
// end and one report names it, the count and the first one's message number and byte offset.
TEST_F(CaptureTest, UnreadableMessagesOfAnOpenedFileAreRowsWithOneReportAtTheEnd) {
    Open();
    const QString log = Dir.filePath("log.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->Openlogfile1->trigger();
    W->SetLogging(true);
    const QByteArray lights = QByteArray::fromHex("F0335006053937F7"), cut = QByteArray::fromHex("F0334C0605F7");
    // Offsets: note on 0, lights 3, cut 11, lights 17, cut 25, note off 31.
    const QString path = Dir.filePath("noisy.syx");
    WriteAll(path, QByteArray::fromHex("903C40") + lights + cut + lights + cut + QByteArray::fromHex("803C00"));
    OpenFile(path);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("The capture \"%1\" holds 2 messages that could not be "
                                                 "interpreted (range error); the first is message 3, at byte 11.")
                                      .arg(path)});
    EXPECT_EQ(Row(2), "NM|8|A 05 ok      NM info lights - 8 bytes"); // row 1 is the empty row before the next
    EXPECT_EQ(Row(3), "NM|6|range error");
    EXPECT_EQ(Row(3, true), "NM|6|4C 06 05 ");
    EXPECT_EQ(Row(5), "NM|6|range error");
    EXPECT_EQ(Row(6), "NM|3|note off");
    EXPECT_EQ(ReadAll(log).count("NM range error\r\n"), 2) << ReadAll(log).toStdString();
    W->StringGridInterpreted->selectRow(2);
    W->PageControlMain->setCurrentIndex(TFormMain::PageMagnifier);
    EXPECT_EQ(W->Magnifier->EditMagInterpreted->text(), "[NM 6] range error");

    // One such message, the first of its file.
    W->SpeedButtonCls->click();
    Errors.clear();
    const QString one = Dir.filePath("one.syx");
    WriteAll(one, cut + QByteArray::fromHex("903C40"));
    OpenFile(one);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("The capture \"%1\" holds 1 message that could not be "
                                                 "interpreted (range error): message 1, at byte 0.")
                                      .arg(one)});
    EXPECT_EQ(Row(2), "NM|3|note on");
}

TEST_F(CaptureTest, DamagedFilesGiveAClearMessageAfterTheRowsBeforeTheDamage) {
    Open();
    {
        TCaptureWriter w;
        w.Open(Capture().toStdString());
        w.Add(0, 0, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.Finish();
    }
    QByteArray smf = ReadAll(Capture());
    const struct {
        const char *Name;
        QByteArray Bytes;
        const char *Says;
        int Rows;
    } cases[] = {
        {"cut.mid", smf.left(smf.size() - 6), "damaged MIDI file at byte", 0},
        {"header.mid", smf.left(10), "damaged MIDI file at byte", 0},
        {"bad.txt", "90 3C 40\n80 3C zz\n", "line 2, column 7: not a hexadecimal byte: 'zz'", 1},
        // Named as a MIDI file, it must be one: not a picture read as raw bytes. Nothing is damaged.
        {"picture.mid", "\x89PNG\r\n\x1a\n\x90\x3C\x40",
         "\" is not a Standard MIDI File (it does not begin with MThd).", 0},
        {"empty.mid", "", "the file is empty", 0},
        {"empty.txt", "", "the file is empty", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W->SpeedButtonCls->click();
        Errors.clear();
        WriteAll(Dir.filePath(c.Name), c.Bytes);
        OpenFile(Dir.filePath(c.Name));
        ASSERT_EQ(Errors.size(), 1);
        if (QString(c.Name) == "picture.mid")
            EXPECT_EQ(Errors[0], '"' + Dir.filePath(c.Name) + c.Says);
        else
            EXPECT_TRUE(Errors[0].startsWith(
                QStringLiteral("Cannot open the capture \"%1\"").arg(Dir.filePath(c.Name))))
                << Errors[0].toStdString();
        EXPECT_TRUE(Errors[0].contains(c.Says)) << Errors[0].toStdString();
        EXPECT_EQ(Row(1), c.Rows ? "NM|3|note on" : "");
    }
    Errors.clear();
    OpenFile(Dir.filePath("missing.mid"));
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("No such file")) << Errors[0].toStdString();
}

// Whatever opens a FIFO for writing lets a reader that waits in open go on (to its end of file).
void LetReaderOf(const QString &fifo) {
    for (int tries = 0; tries < 500; ++tries) {
        const int fd = ::open(fifo.toStdString().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != ENXIO) // ENXIO: no reader (yet)
            return;
        std::this_thread::sleep_for(10ms);
    }
}

// A pipe or a device would keep the reading thread waiting in open or read (and Cancel waiting for
// that thread): the window refuses them by what they are, and opens nothing.
TEST_F(CaptureTest, APipeADeviceOrAFolderIsRefusedByWhatItIs) {
    Open();
    const QString fifo = Dir.filePath("pipe.mid");
    ASSERT_EQ(::mkfifo(fifo.toStdString().c_str(), 0600), 0);
    const auto unstick = qScopeGuard([&] { LetReaderOf(fifo); }); // keeps a failure from hanging
    const struct {
        QString Path;
        const char *Is;
    } cases[] = {
        {fifo, "a named pipe (FIFO)"},
        {QStringLiteral("/dev/null"), "a character device"},
        {Dir.filePath("."), "a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Is);
        Errors.clear();
        OpenFile(c.Path);
        EXPECT_EQ(Errors,
                  QStringList{QStringLiteral("Cannot open the capture \"%1\": it is %2, not a regular file.")
                                  .arg(c.Path, QLatin1String(c.Is))});
        EXPECT_TRUE(W->OpenCapture1->isEnabled());
        EXPECT_EQ(W->Opener->ProgressOpenCapture, nullptr);
    }
}

// Should a pipe take the file's place after the check, its reading thread waits in open: the feeder
// then leaves it to end on its own rather than wait for it.
TEST(CaptureFeederTest, AReaderStuckInOpenIsNotWaitedFor) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.mid");
    ASSERT_EQ(::mkfifo(fifo.toStdString().c_str(), 0600), 0);
    std::atomic<bool> destroyed{false}, stuck{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !destroyed; ++i)
            std::this_thread::sleep_for(10ms);
        stuck = !destroyed;
        LetReaderOf(fifo); // the reader ends either way, and the test with it
    });
    {
        TCaptureFeeder feeder(fifo.toStdString(), 1);
        std::vector<TCaptureEvent> events;
        EXPECT_TRUE(feeder.Take(events)) << "still reading";
        feeder.Cancel();
    }
    destroyed = true;
    watchdog.join();
    EXPECT_FALSE(stuck) << "the feeder waited for its reader until something wrote to the pipe";
}

TEST_F(CaptureTest, ALargeCaptureShowsProgressAndCanBeCancelled) {
    Open();
    W->show();
    {
        TCaptureWriter w;
        w.Open(Capture().toStdString());
        for (std::uint32_t i = 0; i < 3000000; ++i) // long enough to outlast a few slices
            w.Add(static_cast<int>(i & 1), i, TMyMidiEvent::Short(0x90, i & 0x7F, 1));
        w.Finish();
    }
    W->AskOpenCaptureName = [this] { return Capture(); };
    W->OpenCapture1->trigger();
    EXPECT_TRUE(W->OpeningCapture());
    EXPECT_FALSE(W->OpenCapture1->isEnabled());
    // The dialog at once, not after half a second: opening this file may take less.
    ASSERT_NE(W->Opener->ProgressOpenCapture, nullptr);
    W->Opener->ProgressOpenCapture->setMinimumDuration(0);
    // The window keeps painting and taking events while the file is read.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return W->Opener->ProgressOpenCapture && W->Opener->ProgressOpenCapture->isVisible(); }, 5000));
    QPushButton *cancel = W->Opener->ProgressOpenCapture->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(W->OpeningCapture());
    EXPECT_TRUE(W->OpenCapture1->isEnabled());
    EXPECT_EQ(W->Opener->ProgressOpenCapture, nullptr);
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_TRUE(W->Opener->EndNote().startsWith("Capture opening cancelled: "))
        << W->Opener->EndNote().toStdString();
}

// Cancelling ends opening with the report of what was shown so far: it reaches the report of
// unhandled errors, never passes through the dialog's signal into Qt.
TEST_F(CaptureTest, CancellingReportsTheUnreadableMessagesShownSoFar) {
    Open();
    W->show();
    const QString path = Dir.filePath("long.syx");
    WriteAll(path, QByteArray::fromHex("F0334C0605F7") + QByteArray::fromHex("903C40").repeated(3000000));
    W->AskOpenCaptureName = [&] { return path; };
    W->OpenCapture1->trigger();
    ASSERT_NE(W->Opener->ProgressOpenCapture, nullptr);
    W->Opener->ProgressOpenCapture->setMinimumDuration(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return W->Opener->ProgressOpenCapture && W->Opener->ProgressOpenCapture->isVisible(); }, 5000));
    QPushButton *cancel = W->Opener->ProgressOpenCapture->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(W->OpeningCapture());
    EXPECT_EQ(Errors, QStringList{QStringLiteral("The capture \"%1\" holds 1 message that could not be "
                                                 "interpreted (range error): message 1, at byte 0.")
                                      .arg(path)});
}

// A message whose handling fails (here the synth sheet refuses its settings) costs its own row: the
// messages after it, also those taken with it in one batch, are shown, and the end report counts it.
TEST_F(CaptureTest, AMessageThatFailsCostsOnlyItsRowAndIsCountedAtTheEnd) {
    Open();
    OnSynthSettings = [](auto...) { throw std::runtime_error("the sheet refused the settings"); };
    const QByteArray synth = QByteArray::fromHex(
        "F0 33 7C 06 41 00 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 07 F7");
    // Offsets: note on 0, synth 3, note off 34, synth 37, control change 68.
    const QString path = Dir.filePath("refused.syx");
    WriteAll(path, QByteArray::fromHex("903C40") + synth + QByteArray::fromHex("803C00") + synth +
                       QByteArray::fromHex("B00764"));
    OpenFile(path);
    EXPECT_EQ(Row(1), "NM|3|note on");
    EXPECT_EQ(Row(2), "NM|3|note off");
    EXPECT_EQ(Row(3), "NM|3|control change");
    EXPECT_EQ(Errors,
              QStringList{QStringLiteral("The capture \"%1\" holds 2 messages that could not be shown; "
                                         "the first is message 2, at byte 3: the sheet refused the "
                                         "settings")
                              .arg(path)});
}

// A log write that fails while a capture opens shows an error box, whose event loop runs the
// window's timers and takes live events: the rows, the log and the History still hold the file's
// events in its order, each once, the live one beside them.
TEST_F(CaptureTest, AnErrorBoxWhileOpeningKeepsTheFileOrder) {
    // Param changes that all read differently, fewer than the grids hold.
    constexpr int kCount = 40;
    std::vector<std::string> meanings;
    {
        TCaptureWriter w;
        w.Open(Capture().toStdString());
        for (int i = 0; i < kCount; ++i) {
            const TMyMidiEvent e = TMyMidiEvent::Sysex(
                {0xF0, 0x33, 0x4D, 0x06, 0x05, 0x40, 0x02, 0x01, static_cast<std::uint8_t>(i), 0x40, 0xF7});
            w.AddUs(1, static_cast<std::uint64_t>(i) * 10, e);
            meanings.push_back(DescribeMessage(1, e).Meaning);
        }
        w.Finish();
    }
    Open();
    W->resize(800, 1000);
    W->show();
    QCoreApplication::processEvents();
    ASSERT_GT(W->RawModel->GridRowCount(), kCount + 2) << "the grids hold every row";
    StartCapture();
    const QString log = Dir.filePath("log.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->Openlogfile1->trigger();
    W->SetLogging(true);
    ASSERT_TRUE(QFile::remove(log)); // the first write fails
    // The user makes the file again while the box is open; a live event comes in meanwhile.
    SetErrorBoxHook([&](const QString &text) {
        Errors << text;
        WriteAll(log, "");
        ASSERT_EQ(Backend->Inject("Synth Out", Bytes("90 3C 40")), 1);
        QTest::qWait(100);
    });
    OpenFile(Capture());

    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Cannot write to the log file")) << Errors[0].toStdString();
    const auto opened = [](std::vector<std::string> v, const std::string &live) {
        v.erase(std::remove(v.begin(), v.end(), live), v.end());
        return v;
    };
    // Every row once, in the file's order, and the live one.
    std::vector<std::string> expectedRows;
    for (const std::string &m : meanings)
        expectedRows.push_back("NM|11|" + m);
    const std::vector<std::string> rows = GridRows();
    EXPECT_EQ(opened(rows, "NM|3|note on"), expectedRows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "NM|3|note on"), 1);
    // The log holds what was written after the box closed, in the file's order, up to the last.
    const std::vector<std::string> records = opened(LogRecords(log), "NM note on");
    std::vector<std::string> expectedRecords;
    for (std::size_t i = kCount - records.size(); i < meanings.size(); ++i)
        expectedRecords.push_back("NM " + meanings[i]);
    EXPECT_EQ(records, expectedRecords);
    EXPECT_EQ(LogRecords(log).size(), records.size() + 1);
    // The History holds every event of the file in its order (the live one past its holdback).
    WaitForHistory();
    const THistorySnapshot s = W->History->Store.Snapshot();
    std::uint64_t expectedUs = 0, misplaced = 0, live = 0;
    s.ForEach(s.FirstNumber(), s.EndNumber(), [&](const THistoryRow &row) {
        if (row.Live) {
            ++live;
            return;
        }
        misplaced += row.TimeUs != expectedUs;
        expectedUs += 10;
    });
    EXPECT_EQ(live, 1u);
    EXPECT_EQ(expectedUs, kCount * 10u);
    EXPECT_EQ(misplaced, 0u);
}

// The window closed while an error box is open (a signal closes it, the box's event loop runs):
// opening stops there, and nothing of the file is shown after it.
TEST_F(CaptureTest, ClosingTheWindowFromAnErrorBoxStopsTheOpeningThere) {
    {
        TCaptureWriter w;
        w.Open(Capture().toStdString());
        for (std::uint32_t i = 0; i < 2000; ++i)
            w.AddUs(1, i, TMyMidiEvent::Short(0x90, i & 0x7F, 1));
        w.Finish();
    }
    Open();
    const QString log = Dir.filePath("log.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->Openlogfile1->trigger();
    W->SetLogging(true);
    ASSERT_TRUE(QFile::remove(log));
    std::uint64_t shownAtClose = 0;
    SetErrorBoxHook([&](const QString &text) {
        Errors << text;
        W->close();
        shownAtClose = W->History->Store.Count();
        QTest::qWait(50);
    });
    OpenFile(Capture());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_GT(shownAtClose, 0u);
    EXPECT_EQ(W->History->Store.Count(), shownAtClose);
}

// What a user can see of the window after messages: both grids' rings whole, the row written next,
// the magnifier, every control of the synth and slot sheets.
std::string WindowState(const TFormMain &w) {
    std::string state;
    for (const TRingModel *m : {w.InterpretedModel, w.RawModel})
        for (int row = 1; row < m->GridRowCount(); ++row)
            state += m->Cell(row, 0) + "|" + m->Cell(row, 1) + "|" + m->Cell(row, 2) + "\n";
    state += "next row " + std::to_string(w.Rows->CurrentRow) + ", held " +
             std::to_string(w.Rows->RowsHeld()) + "\nmagnifier " +
             w.Magnifier->EditMagInterpreted->text().toStdString() + " " +
             w.Magnifier->MemoMagnifier->toPlainText().toStdString() + "\n";
    std::vector<QWidget *> sheets{w.FrameSynthSettings};
    sheets.insert(sheets.end(), w.FramePatchSettings.begin(), w.FramePatchSettings.end());
    for (QWidget *sheet : sheets)
        for (const QWidget *c : sheet->findChildren<QWidget *>()) {
            if (const auto *label = qobject_cast<const QLabel *>(c))
                state += "label " + label->text().toStdString() + "\n";
            else if (const auto *edit = qobject_cast<const QLineEdit *>(c))
                state += "edit " + edit->text().toStdString() + "\n";
            else if (const auto *button = qobject_cast<const QAbstractButton *>(c))
                state += "button " + button->text().toStdString() + (button->isChecked() ? " down\n" : "\n");
            else if (const auto *knob = dynamic_cast<const TKnob *>(c))
                state += "knob " + std::to_string(knob->Value()) + "\n";
        }
    return state;
}

// Rows that the grids' ring overwrites within a slice of opening are not described: the grids, the
// magnifier, the sheets and the log end as if every message had been shown one by one, as a message
// of the file is shown by itself.
TEST_F(CaptureTest, RowsOverwrittenWhileOpeningEndAsIfEachWasShown) {
    const std::vector<std::string> sysex = {
        "F0 33 7C 06 41 00 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 07 F7",
        "F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D F7", // slot C, whose rows are hidden
        "F0 33 5C 06 05 26 13 43 F7",
        "F0 33 50 06 05 05 01 02 03 04 0D F7",
        kLights,
        "F0 33 4C 06 05 F7", // cut short: a range error
    };
    // Stretches of channel messages, longer and shorter than the grids, between system-exclusive
    // messages that change the sheets, and knob moves with a value of their own.
    std::vector<std::pair<int, TMyMidiEvent>> events;
    for (int i = 0; i < 20000; ++i) {
        const int source = (i / 7) & 1;
        const auto b = static_cast<std::uint8_t>(i & 0x7F);
        if (i % 1500 < 30 || i % 97 == 0)
            events.emplace_back(source, TMyMidiEvent::Sysex(Bytes(sysex[i % sysex.size()])));
        else if (i % 89 == 0)
            events.emplace_back(source, TMyMidiEvent::Sysex({0xF0, 0x33, 0x4C, 0x06, 0x05, 0x40, 0x02, 0x01,
                                                             0x00, b, 0x21, 0xF7}));
        else
            events.emplace_back(
                source, TMyMidiEvent::Short(static_cast<std::uint8_t>(0x80 + (i % 7) * 0x10 + (i & 15)), b,
                                            static_cast<std::uint8_t>(i % 100)));
    }
    {
        TCaptureWriter w;
        w.Open(Capture().toStdString());
        for (std::size_t i = 0; i < events.size(); ++i)
            w.AddUs(events[i].first, i * 10, events[i].second);
        w.Finish();
    }
    // Each run a window of its own, with settings of its own.
    const auto run = [&](bool open, const QString &log) {
        IniFileName = log + ".INI";
        Open();
        W->resize(700, 600);
        W->show();
        QCoreApplication::processEvents();
        W->AskLogFileName = [&](const QString &) { return log; };
        W->Openlogfile1->trigger();
        W->SetLogging(true);
        QTest::mouseClick(W->SpeedButtonSlots[2], Qt::LeftButton);
        W->StringGridSelectCell(7); // the magnifier follows row 7
        if (open)
            OpenFile(Capture());
        else
            for (const auto &[source, event] : events)
                W->AddOpenedMessage(static_cast<std::uint8_t>(source), event);
        EXPECT_EQ(W->Rows->PassedRows() > 0, open) << "rows were passed over while opening, and only then";
        ShowPage(TFormMain::PageMagnifier);
        const std::string state = WindowState(*W) + ReadAll(log).toStdString();
        W->close();
        W.reset();
        return state;
    };
    const std::string opened = run(true, Dir.filePath("opened.txt"));
    EXPECT_GT(Errors.size(), 0) << "the file's range errors are reported";
    const std::string oneByOne = run(false, Dir.filePath("one-by-one.txt"));
    // The first line that differs, if any.
    const QStringList a = QString::fromStdString(opened).split('\n'),
                      b = QString::fromStdString(oneByOne).split('\n');
    qsizetype line = 0;
    while (line < a.size() && line < b.size() && a[line] == b[line])
        ++line;
    EXPECT_EQ((line < a.size() ? a[line] : "<end>").toStdString(),
              (line < b.size() ? b[line] : "<end>").toStdString())
        << "line " << line;
    EXPECT_GT(ReadAll(Dir.filePath("opened.txt")).count('\n'), 2 * 19000) << "every message was logged";
}

} // namespace
