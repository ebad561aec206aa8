// SPDX-License-Identifier: GPL-3.0-or-later
// The intake on its own, without a window: both inputs on the fake device layer, a real History
// session, a real capture file and a real log file; the rows are what it hands on.

#include "MessageIntake.h"
#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "HistorySession.h"
#include "Indicator.h"
#include "InputSide.h"
#include "LogFile.h"
#include "MidiInput.h"
#include "Smf.h"
#include "TestBytes.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The parts one input needs, owned together. Side gets the addresses of the other members, so it
// is declared last: they exist before it is built and are destroyed after it.
struct TSideParts {
    TMidiInput Input;
    TIndicator Lamp;
    QTimer Timer;
    QLabel Label, Lost;
    TInputSide Side;
    TSideParts(std::uint8_t source, std::shared_ptr<IMidiBackend> backend)
        : Input(nullptr, std::move(backend)), Side(source, {&Input, &Lamp, &Timer, &Label, &Lost}) {}
};

// "1:90 3C 40" for an event of nm with those bytes.
std::string Text(std::uint8_t source, const TMyMidiEvent &e) {
    // The source number and a colon come first, then two upper-case digits per byte with nothing
    // between the bytes: 0x3C gives 3 from its high half and C from its low half.
    std::string s = std::to_string(source) + ":";
    // A non-zero SysexByteCount selects the sysex bytes, and that count, not the container's size,
    // sets how many are read. Otherwise three bytes are printed, whatever the status byte.
    const ByteArray bytes = e.SysexByteCount
                                ? ByteArray(e.SysexBytes.begin(), e.SysexBytes.begin() + e.SysexByteCount)
                                : ByteArray{e.StatusByte, e.DataByte1, e.DataByte2};
    for (std::uint8_t b : bytes) {
        static const char *digits = "0123456789ABCDEF";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

class MessageIntakeTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::shared_ptr<TFakeMidiBackend> Backend = std::make_shared<TFakeMidiBackend>();
    // Nm is source 1 and Pc is source 0; the tests use these numbers for TakeInputEvent and expect
    // them as the prefix of each row.
    std::unique_ptr<TSideParts> Nm, Pc;
    THistorySession History;
    TCaptureRecorder Recorder;
    TLogFile Log;
    std::vector<std::string> Rows;
    std::function<void(std::uint8_t, const TMyMidiEvent &)> RowStep; // besides noting the row
    // Declared after the sides, History, Recorder and Log it is built on, so it is destroyed
    // before them.
    std::unique_ptr<TMessageIntake> Intake;
    QStringList Errors;
    TErrorBoxHook PreviousHook;

    void SetUp() override {
        // The device names must exist before the sides take them and open, and Inject later
        // addresses the inputs by the same names.
        Backend->SetDevices({"Synth Out", "Editor Out"});
        PreviousHook = SetErrorBoxHook([this](const QString &text) { Errors << text; });
        Nm = std::make_unique<TSideParts>(1, Backend);
        Pc = std::make_unique<TSideParts>(0, Backend);
        Nm->Side.SetName("Synth Out");
        Pc->Side.SetName("Editor Out");
        Nm->Side.SetOpen(true);
        Pc->Side.SetOpen(true);
        Intake = std::make_unique<TMessageIntake>(
            Nm->Side, Pc->Side,
            TMessageIntake::TOutlets{&History,
                                     &Recorder,
                                     &Log,
                                     [this](std::uint8_t source, const TMyMidiEvent &e) {
                                         // The row is noted before anything that can throw, so an
                                         // event whose RowStep fails still appears in Rows.
                                         Rows.push_back(Text(source, e));
                                         // Only a test that has chosen a log file gets log
                                         // records.
                                         if (!Log.FileName().isEmpty())
                                             Log.WriteRecordOrReport(source ? "NM" : "pc", Rows.back());
                                         if (RowStep)
                                             RowStep(source, e);
                                     },
                                     [this](std::uint8_t source, const TMyMidiEvent &e, std::size_t) {
                                         // The prefix tells opened events from live ones.
                                         // Returning false for status 0xF0 plays an event that
                                         // could not be read, and TakeOpened is expected to pass
                                         // that answer on.
                                         Rows.push_back("opened " + Text(source, e));
                                         return e.StatusByte != 0xF0;
                                     },
                                     {}});
    }
    // The hook captures this fixture, so it must be replaced before the fixture is gone.
    void TearDown() override { SetErrorBoxHook(PreviousHook); }

    // The live events pass the History's holdback on the intake's timer.
    std::vector<std::string> HistoryRows() {
        // Waiting runs the event loop, which lets the timer release held events; the snapshot must
        // come after it or late rows would be absent.
        EXPECT_TRUE(QTest::qWaitFor([&] { return History.HeldCount() == 0; }, 2000));
        std::vector<std::string> out;
        const THistorySnapshot s = History.Store.Snapshot();
        s.ForEach(s.FirstNumber(), s.EndNumber(),
                  [&](const THistoryRow &r) { out.push_back(Text(r.SourceIndex(), r.Event())); });
        return out;
    }
};

TEST_F(MessageIntakeTest, EveryEventGoesToTheHistoryTheCaptureAndTheRowsInTheOrderTaken) {
    Recorder.Choose(Dir.filePath("capture.mid"));
    Recorder.SetRecording(true);
    Log.Choose(Dir.filePath("log.txt"));
    // The inputs are interleaved on purpose: the pc event arrives second but is taken last, so the
    // order taken and the order by time differ.
    ASSERT_EQ(Backend->Inject("Synth Out", Bytes("90 3C 40")), 1);
    ASSERT_EQ(Backend->Inject("Editor Out", Bytes("B0 07 64")), 1);
    ASSERT_EQ(Backend->Inject("Synth Out", Bytes("F0 33 01 02 F7")), 1);
    ASSERT_EQ(Backend->Inject("Synth Out", Bytes("80 3C 00")), 1);

    Intake->TakeInputEvent(1);
    // Read between the two wake-ups: the three NM records must already be on disk, and the pc
    // event is not there because source 0 has not been taken yet.
    QFile log(Dir.filePath("log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), "NM 1:903C40\r\n\r\nNM 1:F0330102F7\r\n\r\nNM 1:803C00\r\n\r\n")
        << "the wake-up's log records are written at its end";
    Intake->TakeInputEvent(0);

    const std::vector<std::string> taken = {"1:903C40", "1:F0330102F7", "1:803C00", "0:B00764"};
    EXPECT_EQ(Rows, taken) << "the rows in the order taken";
    EXPECT_EQ(HistoryRows(), (std::vector<std::string>{"1:903C40", "0:B00764", "1:F0330102F7", "1:803C00"}))
        << "the History by time";
    // Recording stops before the capture is read back.
    Recorder.SetRecording(false);
    std::vector<std::string> recorded;
    ReadSmfFile(Dir.filePath("capture.mid").toStdString(), 1, [&](TCaptureEvent &&e) {
        recorded.push_back(Text(static_cast<std::uint8_t>(e.SourceIndex), e.Event));
    });
    // Both lists are sorted, so the comparison ignores order but still catches a lost, doubled or
    // altered event.
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(recorded, sorted);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(MessageIntakeTest, AnEventWhoseRowFailsIsReportedAndTheOthersAreStillTaken) {
    RowStep = [](std::uint8_t, const TMyMidiEvent &e) {
        if (e.StatusByte == 0xB0)
            throw std::runtime_error("cannot show it");
    };
    for (const char *hex : {"90 3C 40", "B0 07 64", "80 3C 00"})
        ASSERT_EQ(Backend->Inject("Synth Out", Bytes(hex)), 1);
    // One call takes all three events, so the throw on the middle one must not end the loop before
    // 80 3C 00.
    Intake->TakeInputEvent(1);
    EXPECT_EQ(Errors, QStringList{"cannot show it"});
    EXPECT_EQ(Rows, (std::vector<std::string>{"1:903C40", "1:B00764", "1:803C00"}));
    EXPECT_EQ(HistoryRows().size(), 3u) << "the History keeps what the rows could not show";
}

TEST_F(MessageIntakeTest, AnOpenedEventKeepsTheCapturesTimeAndTellsWhetherItWasRead) {
    History.StartCaptureSession("capture.mid");
    TMyMidiEvent note;
    note.StatusByte = 0x90;
    note.DataByte1 = 0x3C;
    note.DataByte2 = 0x40;
    note.TimeStampUs = 1'234'567;
    TMyMidiEvent unreadable;
    unreadable.StatusByte = 0xF0;
    unreadable.SysexBytes = {0xF0, 0x33, 0xF7};
    // Set by hand because Text goes by this count; left at zero, the row would show the three
    // short-message bytes instead.
    unreadable.SysexByteCount = 3;
    unreadable.TimeStampUs = 2'000'000;
    EXPECT_TRUE(Intake->TakeOpened(1, note));
    EXPECT_FALSE(Intake->TakeOpened(0, unreadable));
    EXPECT_EQ(Rows, (std::vector<std::string>{"opened 1:903C40", "opened 0:F033F7"}));
    // No wait for the holdback here: opened events are expected in the store at once, including
    // the one reported as unread.
    const THistorySnapshot s = History.Store.Snapshot();
    ASSERT_EQ(s.Count(), 2u);
    EXPECT_EQ(s.Row(s.FirstNumber()).TimeUs, 1'234'567u);
    EXPECT_EQ(s.Row(s.FirstNumber() + 1).TimeUs, 2'000'000u);
}

} // namespace
