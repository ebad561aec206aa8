// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows about its inputs: Korvane's own ports, "not available" while a device
// cannot be opened (and opening it again when it is back), and "lost N" when a queue overflows.

#include "HistorySession.h"
#include "InputSide.h"
#include "MidiInput.h"
#include "MonitorFixture.h"
#include "Smf.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class InputStateTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        Backend->SetOwnPortSystems({"ALSA", "JACK"});
    }
    // The checks of the inputs come quickly, as if a second had passed.
    void FastChecks() {
        W->SideNm->TimerInputCheck->setInterval(20);
        W->SidePc->TimerInputCheck->setInterval(20);
    }
    bool Shows(const QLabel *label, const QString &text) {
        return QTest::qWaitFor([&] { return label->text() == text; }, 3000);
    }
    // The colour a label's letters are painted in: its most coloured pixel, else its darkest.
    static QColor Ink(QLabel *label) {
        const QImage image = label->grab().toImage();
        QColor ink = image.pixelColor(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.hsvSaturation() > ink.hsvSaturation() ||
                    (c.hsvSaturation() == ink.hsvSaturation() && c.value() < ink.value()))
                    ink = c;
            }
        return ink;
    }
};

// A fresh start has no input: the lamps say so where the user looks, and the tooltip where to
// choose one. The short form stands in where the room beside the lamps is narrow.
TEST_F(InputStateTest, FirstRunLampLabelsSayThereIsNoInput) {
    Open();
    W->show();
    QCoreApplication::processEvents();
    for (QLabel *label : {W->LabelNm, W->LabelPc}) {
        const QString side = label == W->LabelNm ? "nm" : "pc";
        EXPECT_EQ(label->text(), side + " no input");
        EXPECT_EQ(label->toolTip(), QString::fromUtf8("no device chosen: Options \u2192 Midi\u2026"));
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    W->grab(QRect(0, 0, W->width(), 100)).save(QStringLiteral(SCREENSHOT_DIR "/first-run-lamps.png"));

    W->SideNm->SetLabelRoom(W->LabelNm->fontMetrics().horizontalAdvance("nm no inp"));
    EXPECT_EQ(W->LabelNm->text(), QString::fromUtf8("nm \u2013"));
    W->SideNm->SetLabelRoom(0);
    EXPECT_EQ(W->LabelNm->text(), "nm no input");

    // Chosen, the label is the side's name again, also while stopped.
    W->SetInput1Name("Synth Out");
    EXPECT_EQ(W->LabelNm->text(), "nm");
    EXPECT_EQ(W->LabelNm->toolTip(), "nm input: Synth Out");
    EXPECT_EQ(W->LabelPc->text(), "pc no input");
}

TEST_F(InputStateTest, OwnPortsTakeEventsLikeADeviceAndAreRestoredAtStart) {
    Open();
    const QString jack = QString::fromStdString(OwnPortName("JACK"));
    const QString alsa = QString::fromStdString(OwnPortName("ALSA"));
    EXPECT_EQ(jack, "Korvane's own port (JACK)");
    W->SetInput1Name(jack);
    W->SetInput2Name(alsa);
    W->SetRunning(true);
    ASSERT_TRUE(W->Input1Open() && W->Input2Open());
    // Each input is its own client, with a port that says which side it is.
    Play("Korvane nm:nm in", "F0 33 50 06 05 39 37 F7");
    Play("Korvane pc:pc in", "90 3C 40");
    Play("Korvane nm:nm in", "F8"); // timing clock never reaches the queue
    EXPECT_EQ(Row(1), "NM|8|A 05 ok      NM info lights - 8 bytes");
    EXPECT_EQ(Row(2), "pc|3|note on");
    EXPECT_EQ(Row(3), "");

    W->close();
    EXPECT_TRUE(ReadAll(IniFileName).contains("MidiIn1=Korvane's own port (JACK)"));
    W.reset();
    // No device at all: the own ports are still restored and open.
    Backend->SetDevices({});
    Open();
    EXPECT_EQ(W->Input1Name(), jack);
    EXPECT_EQ(W->Input2Name(), alsa);
    EXPECT_TRUE(W->Running);
    Play("Korvane pc:pc in", "B0 07 64");
    EXPECT_EQ(Row(1), "pc|3|control change");
}

TEST_F(InputStateTest, AnInputWhoseDeviceIsMissingSaysSoAndOpensWhenItComesBack) {
    Open();
    FastChecks();
    StartCapture();
    EXPECT_EQ(W->LabelNm->text(), "nm");
    EXPECT_EQ(W->LabelNm->toolTip(), "nm input: Synth Out");

    // The synthesizer's interface is unplugged: noticed by the next check, quietly.
    Backend->Vanish("Synth Out");
    ASSERT_TRUE(Shows(W->LabelNm, "nm not available"));
    EXPECT_TRUE(W->LabelNm->toolTip().contains("\"Synth Out\" is not available"));
    EXPECT_EQ(W->LabelPc->text(), "pc");
    // In a colour of its own: amber, neither the red of "lost N" nor the black of a working input.
    const QColor unavailable = Ink(W->LabelNm), working = Ink(W->LabelPc);
    EXPECT_GE(unavailable.hsvHue(), 20) << unavailable.name().toStdString();
    EXPECT_LE(unavailable.hsvHue(), 45) << unavailable.name().toStdString();
    EXPECT_GT(unavailable.hsvSaturation(), 150) << unavailable.name().toStdString();
    EXPECT_LT(working.hsvSaturation(), 40) << working.name().toStdString();
    EXPECT_TRUE(W->Input1Open());
    EXPECT_TRUE(Errors.isEmpty());

    // Plugged in again: opened by its name, and its events make rows after the time it was away.
    Backend->SetDevices({"Synth Out", "Editor Out"});
    ASSERT_TRUE(Shows(W->LabelNm, "nm"));
    EXPECT_LT(Ink(W->LabelNm).hsvSaturation(), 40) << "back in the plain colour";
    Play("Synth Out", "90 3C 40");
    EXPECT_EQ(Row(1).rfind("NM||gap: nm not available for ", 0), 0u) << Row(1);
    EXPECT_EQ(Row(2), "NM|3|note on");

    // Stopped, nothing is wanted: no "not available" for an input that is closed.
    Backend->Vanish("Synth Out");
    W->SetRunning(false);
    EXPECT_EQ(W->LabelNm->text(), "nm");
    EXPECT_FALSE(W->SideNm->TimerInputCheck->isActive());
    EXPECT_FALSE(W->SidePc->TimerInputCheck->isActive());
}

TEST_F(InputStateTest, AStoredDeviceMissingAtStartOpensWhenItAppears) {
    WriteAll(IniFileName, "[Settings]\r\nMidiIn1=Late Synth\r\nRunning=1\r\n");
    Open();
    FastChecks();
    EXPECT_EQ(W->Input1Name(), "Late Synth");
    EXPECT_EQ(W->LabelNm->text(), "nm not available");
    Backend->SetDevices({"Synth Out", "Late Synth"});
    ASSERT_TRUE(Shows(W->LabelNm, "nm"));
    Play("Late Synth", "90 3C 40");
    EXPECT_EQ(Row(1).rfind("NM||gap: nm not available for ", 0), 0u) << Row(1);
    EXPECT_EQ(Row(2), "NM|3|note on");
}

TEST_F(InputStateTest, AnOwnPortComesBackWithItsJackServer) {
    Open();
    FastChecks();
    W->SetInput2Name(QString::fromStdString(OwnPortName("JACK")));
    W->SetRunning(true);
    Backend->SetOwnPortSystems({"ALSA"}); // the server ends
    ASSERT_TRUE(Shows(W->LabelPc, "pc not available"));
    EXPECT_EQ(Backend->Inject("Korvane pc:pc in", Bytes("90 3C 40")), 0);
    Backend->SetOwnPortSystems({"ALSA", "JACK"});
    ASSERT_TRUE(Shows(W->LabelPc, "pc"));
    Play("Korvane pc:pc in", "90 3C 40");
    EXPECT_EQ(Row(1).rfind("pc||gap: pc not available for ", 0), 0u) << Row(1);
    EXPECT_EQ(Row(2), "pc|3|note on");
}

TEST_F(InputStateTest, AFullQueueShowsLostNUntilClearAndNotesTheBeginningInTheDebugLog) {
    Open();
    QStringList debug;
    W->DebugLogLine = [&](const QString &line) { debug << line; };
    StartCapture();
    EXPECT_FALSE(W->LabelNmLost->isVisible());
    W->show();
    // Sysex pieces of 4 KB before the window takes any: 76 more than the queue's bound holds.
    std::vector<std::uint8_t> piece(TMidiInput::SysexBufferSize, 0x11);
    piece.front() = 0xF0;
    piece.back() = 0xF7;
    const std::size_t fits =
        TMidiInput::QueueLimitBytes / TMidiInput::QueuedBytesOf(TMyMidiEvent::Sysex(piece));
    const auto flood = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(Backend->Inject("Synth Out", piece), 1);
    };
    const auto takeAll = [&] {
        while (W->MidiInput1->QueuedCount() > 0)
            QCoreApplication::processEvents();
    };
    flood(fits + 76);
    QCoreApplication::processEvents();
    EXPECT_TRUE(W->LabelNmLost->isVisible());
    EXPECT_EQ(W->LabelNmLost->text(), "lost 76");
    EXPECT_TRUE(W->LabelNmLost->toolTip().contains("76 events of the nm input were dropped"));
    EXPECT_EQ(W->LabelNmLost->palette().color(QPalette::WindowText), QColor(0xd0, 0, 0));
    EXPECT_FALSE(W->LabelPcLost->isVisible());
    EXPECT_EQ(debug, QStringList{"nm input: events lost, 76 so far"});

    // A second flood at once adds to the count; it is the same loss for the debug log.
    takeAll();
    flood(fits + 6);
    QCoreApplication::processEvents();
    EXPECT_EQ(W->LabelNmLost->text(), "lost 82");
    EXPECT_EQ(debug.size(), 1);
    Backend->Vanish("Editor Out");
    FastChecks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->LabelPc->text() == "pc not available"; }, 3000));
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    W->grab(QRect(0, 0, W->width(), 100)).save(QStringLiteral(SCREENSHOT_DIR "/main-lamps.png"));

    QTest::mouseClick(W->SpeedButtonCls, Qt::LeftButton);
    EXPECT_FALSE(W->LabelNmLost->isVisible());
    EXPECT_EQ(W->LostCount(1), 0u);
    // After Clear a new loss begins again.
    takeAll();
    flood(fits + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(W->LabelNmLost->text(), "lost 1");
    EXPECT_EQ(debug.last(), "nm input: events lost, 1 so far");
}

// A loss is shown where it happened: a gap row of its input that no filter hides, with its log
// record; the label counts missed cycles apart from dropped events until Clear, also while the
// input is not available.
TEST_F(InputStateTest, LossesAreGapRowsAndTheLabelCountsCyclesApartUntilClear) {
    Open();
    QStringList debug;
    W->DebugLogLine = [&](const QString &line) { debug << line; };
    const QString log = Dir.filePath("log.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->Openlogfile1->trigger();
    W->SetLogging(true);
    StartCapture();
    W->show();
    MessageFilter.fill(0xFFFFFFFFu); // every protocol message hidden
    TPortGap cycles{TPortGap::MissedCycles};
    cycles.Count = 2;
    cycles.SpanNs = 10'666'667;
    ASSERT_EQ(Backend->InjectGap("Synth Out", cycles), 1);
    Play("Synth Out", "F0 33 50 06 05 39 37 F7");
    EXPECT_EQ(Row(1), "NM||gap: missed 2 JACK cycles (10.7 ms)");
    EXPECT_EQ(Row(1, true), "NM||");
    EXPECT_EQ(Row(2), "");
    EXPECT_TRUE(W->LabelNmLost->isVisible());
    EXPECT_EQ(W->LabelNmLost->text(), "lost 2 cycles");
    EXPECT_TRUE(W->LabelNmLost->toolTip().contains("2 JACK cycles (10.7 ms)"));
    ASSERT_EQ(debug.size(), 1);
    EXPECT_TRUE(debug[0].contains("2 JACK cycles missed (10.7 ms)")) << debug[0].toStdString();

    TPortGap dropped{TPortGap::Dropped};
    dropped.Count = 12;
    ASSERT_EQ(Backend->InjectGap("Synth Out", dropped), 1);
    Play("Synth Out", "90 3C 40");
    EXPECT_EQ(Row(2), "NM||gap: dropped 12 events");
    EXPECT_EQ(Row(3), "NM|3|note on");
    EXPECT_EQ(W->LabelNmLost->text(), "lost 12 + 2 cycles");
    EXPECT_TRUE(W->LabelNmLost->toolTip().contains("12 events of the nm input were dropped"));
    EXPECT_EQ(W->LabelPcLost->isVisible(), false);
    W->SetLogging(false);
    EXPECT_EQ(ReadAll(log), "NM gap: missed 2 JACK cycles (10.7 ms)\r\n\r\nNM gap: dropped 12 events\r\n\r\n"
                            "NM note on\r\n\r\n");

    // The device goes: the loss stays shown beside "not available"; back again, the time it was
    // away is a gap row before what it sends.
    FastChecks();
    Backend->Vanish("Synth Out");
    ASSERT_TRUE(Shows(W->LabelNm, "nm not available"));
    EXPECT_TRUE(W->LabelNmLost->isVisible());
    EXPECT_EQ(W->LabelNmLost->text(), "lost 12 + 2 cycles");
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    W->grab(QRect(0, 0, W->width(), 100)).save(QStringLiteral(SCREENSHOT_DIR "/main-lamps-cycles.png"));
    Backend->SetDevices({"Synth Out", "Editor Out"});
    ASSERT_TRUE(Shows(W->LabelNm, "nm"));
    Play("Synth Out", "90 3C 40");
    EXPECT_EQ(Row(4).rfind("NM||gap: nm not available for ", 0), 0u) << Row(4);
    EXPECT_EQ(Row(5), "NM|3|note on");

    QTest::mouseClick(W->SpeedButtonCls, Qt::LeftButton);
    EXPECT_FALSE(W->LabelNmLost->isVisible());
}

// Stopped and started again, an input counts its losses from zero: what it loses then adds to
// what the label shows, whether more or fewer than before.
TEST_F(InputStateTest, LossesAfterARestartAddToTheCount) {
    Open();
    StartCapture();
    TPortGap dropped{TPortGap::Dropped};
    dropped.Count = 5;
    Backend->InjectGap("Synth Out", dropped);
    Play("Synth Out", "90 3C 40");
    EXPECT_EQ(W->LabelNmLost->text(), "lost 5");
    W->SetRunning(false);
    W->SetRunning(true);
    dropped.Count = 7;
    Backend->InjectGap("Synth Out", dropped);
    Play("Synth Out", "90 3C 40");
    EXPECT_EQ(W->LabelNmLost->text(), "lost 12");
}

} // namespace

namespace {

// What both inputs had received when the user pressed Stop is shown, kept in the History and
// recorded before they close; nothing received after Stop is taken.
TEST_F(InputStateTest, StopTakesEverythingReceivedBeforeTheInputsClose) {
    Open();
    const QString capture = Dir.filePath("stop.mid");
    W->AskCaptureFileName = [&](const QString &) { return capture; };
    W->RecordCapture1->trigger();
    ASSERT_TRUE(W->Recorder->Recording());
    StartCapture();
    // Received, not yet taken: the window has not run its loop since.
    constexpr int kEach = 300;
    for (int i = 0; i < kEach; ++i) {
        ASSERT_EQ(Backend->Inject("Synth Out", {0xB0, 0x07, static_cast<std::uint8_t>(i & 0x7F)}), 1);
        ASSERT_EQ(Backend->Inject("Editor Out", {0xB1, 0x07, static_cast<std::uint8_t>(i & 0x7F)}), 1);
    }
    QTest::keyClick(W.get(), Qt::Key_F12);
    ASSERT_FALSE(W->Running);
    EXPECT_EQ(Backend->Inject("Synth Out", Bytes("90 3C 40")), 0) << "nothing is taken after Stop";
    QCoreApplication::processEvents();

    const int last = W->Rows->CurrentRow > 1 ? W->Rows->CurrentRow - 1 : W->InterpretedModel->GridRowCount() - 1;
    EXPECT_EQ(Row(last), "pc|3|control change") << "the last event received is the last row";
    EXPECT_EQ(W->History->Store.Count(), 2u * kEach) << "every one in the History, at once";
    W->RecordCapture1->trigger();
    int recorded = 0;
    ReadSmfFile(capture.toStdString(), 1, [&](TCaptureEvent &&) { ++recorded; });
    EXPECT_EQ(recorded, 2 * kEach);
}

} // namespace

namespace {

// A jump JACK's graph made as a whole is no loss; one the input cannot tell apart is shown apart,
// as "may have lost", never counted as lost.
TEST_F(InputStateTest, TheLampLabelTellsLostMayHaveLostAndSkippedApart) {
    Open();
    StartCapture();
    W->show();
    const struct {
        TPortGap::TKind Kind;
        const char *Row;
        const char *Label; // "" hidden
    } steps[] = {
        {TPortGap::Skipped, "NM||gap: JACK skipped 3 cycles (16.0 ms)", ""},
        {TPortGap::MayHaveMissed, "NM||gap: may have lost 3 JACK cycles (16.0 ms)", "may have lost 3"},
        {TPortGap::MissedCycles, "NM||gap: missed 3 JACK cycles (16.0 ms)", "lost 3 cycles"},
    };
    int row = 1;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.Row);
        TPortGap gap{s.Kind};
        gap.Count = 3;
        gap.SpanNs = 16'000'000;
        ASSERT_EQ(Backend->InjectGap("Synth Out", gap), 1);
        Play("Synth Out", "90 3C 40");
        EXPECT_EQ(Row(row++), s.Row);
        EXPECT_EQ(Row(row++), "NM|3|note on");
        EXPECT_EQ(W->LabelNmLost->isVisible(), *s.Label != 0);
        // The definite loss first, in words; where the room is short the rest is "+3?".
        if (*s.Label)
            EXPECT_EQ(W->LabelNmLost->text().toStdString().rfind(s.Label, 0), 0u)
                << W->LabelNmLost->text().toStdString();
    }
    EXPECT_TRUE(W->LabelNmLost->text().contains("3")) << "the cycles that may have been lost stay shown";
    EXPECT_TRUE(W->LabelNmLost->toolTip().contains("3 JACK cycles (16.0 ms) passed without the nm input where it "
                                                   "cannot tell"))
        << W->LabelNmLost->toolTip().toStdString();
    EXPECT_EQ(W->LostCount(1), 0u) << "no events dropped";
}

} // namespace
