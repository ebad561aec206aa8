// SPDX-License-Identifier: GPL-3.0-or-later
// Settings across restarts: what is read, clamped, applied and written back.

#include "MonitorFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Drives the main window through an INI file on disk: a test writes the bytes it wants, Open()
// builds a window that reads them, and the checks look at the widgets or at the bytes the file
// holds afterwards. Most saved text is read after close(), which writes the file; the test of
// immediate writing reads it while the window is still open. MessageFilter is a global that
// outlives a window, so tests that open a second window reset it first.
class SettingsTest : public MonitorTest {
protected:
    void Restart() {
        W->close();
        W.reset();
        Open();
    }
    // Latin-1 turns each byte into exactly one character, so no byte of the file is lost or merged
    // before it is compared.
    QString Ini() const { return QString::fromLatin1(ReadAll(IniFileName)); }
};

TEST_F(SettingsTest, FirstRunUsesTheDefaults) {
    Open();
    EXPECT_EQ(W->x(), 2);
    EXPECT_EQ(W->y(), 109);
    EXPECT_EQ(W->width(), 640);
    EXPECT_EQ(W->height(), 480);
    EXPECT_EQ(W->Input1Name(), "");
    EXPECT_EQ(W->LogFileName(), "");
    EXPECT_FALSE(W->Running);
    EXPECT_EQ(MessageFilter, TFilterSet{});
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SettingsTest, WindowValuesAreClampedToTheScreen) {
    Open();
    // The rows stand on both sides of each limit: Left=974 is taken, 975 is not. A value out of
    // range is replaced, not pulled to the nearest limit, so 975 gives 0. That is also not the
    // value for a missing key, which is 2 for Left and 109 for Top.
    const struct {
        const char *Key;
        int Stored, Applied;
    } cases[] = {{"Left", -8, -8}, {"Left", -9, 0},    {"Left", 974, 974},    {"Left", 975, 0},
                 {"Top", 718, 718}, {"Top", 719, 0},    {"Width", 1040, 1040}, {"Width", 1041, 640},
                 {"Width", 639, 640}, {"Height", 784, 784}, {"Height", 785, 480}, {"Height", 479, 480}};
    for (const auto &c : cases) {
        WriteAll(IniFileName, QStringLiteral("[Settings]\r\n%1=%2\r\n").arg(c.Key).arg(c.Stored).toLatin1());
        // None of 10, 10, 700 and 500 is an expected result, so a load that leaves the window
        // alone cannot pass by accident.
        W->move(10, 10);
        W->resize(700, 500);
        W->LoadSettings();
        const QString key = c.Key;
        const int applied = key == "Left" ? W->x() : key == "Top" ? W->y() : key == "Width" ? W->width() : W->height();
        EXPECT_EQ(applied, c.Applied) << c.Key << "=" << c.Stored;
    }
}

TEST_F(SettingsTest, FilterWordsCheckTheBoxesAndButtons) {
    // Each word holds 32 members, one per bit. 1048576 is 2^20 in word 0, so member 20;
    // -2147483648 is bit 31 of word 3 as a signed number, so member 3 * 32 + 31 = 127. ChFilter0=5
    // is binary 101, which presses slots 0 and 2.
    WriteAll(IniFileName, "[Settings]\r\nMsgFilter0=1048576\r\nMsgFilter3=-2147483648\r\nChFilter0=5\r\n");
    Open();
    EXPECT_TRUE(W->CheckBoxLedInfo->isChecked());
    EXPECT_FALSE(W->CheckBoxParam->isChecked());
    EXPECT_TRUE(MessageFilterContains(20));
    EXPECT_TRUE(MessageFilterContains(127)) << "high bits stay although nothing can match them";
    const bool down[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(W->SpeedButtonSlots[i]->isChecked(), down[i]) << i;
    StartCapture();
    Play("Synth Out", "F0 33 50 06 05 39 37 F7");
    EXPECT_EQ(Row(1), "") << "nm info hidden";
    W->close();
    // The words come back as the same numbers, sign included, even for a bit that no message can
    // match.
    EXPECT_TRUE(Ini().contains("MsgFilter0=1048576\r\n"));
    EXPECT_TRUE(Ini().contains("MsgFilter3=-2147483648\r\n"));
    EXPECT_TRUE(Ini().contains("ChFilter0=5\r\n"));
}

TEST_F(SettingsTest, EverythingSurvivesARestartAndOtherKeysStay) {
    // Unknown=1 stands inside the program's own section, so the save has to keep foreign keys
    // there too, not only foreign sections.
    WriteAll(IniFileName, "; mine\r\n[Other]\r\nKeep=this, exactly\r\n[Settings]\r\nUnknown=1\r\n");
    Open();
    const QString log = Dir.filePath("run.txt");
    W->AskLogFileName = [&](const QString &) { return log; };
    W->ChooseLogFile();
    StartCapture();
    W->CheckBoxParam->click();
    W->SpeedButtonSlots[3]->click();
    W->move(30, 40);
    W->resize(700, 500);
    W->close();
    const QString ini = Ini();
    EXPECT_TRUE(ini.startsWith("; mine\r\n[Other]\r\nKeep=this, exactly\r\n[Settings]\r\nUnknown=1\r\n")) << ini.toStdString();
    // One click on CheckBoxParam sets member 19, and 2^19 is 524288; the button with index 3 sets
    // bit 3, which is 8.
    for (const char *line : {"Left=30", "Top=40", "Width=700", "Height=500", "MidiIn1=Synth Out",
                             "MidiIn2=Editor Out", "Running=1", "MsgFilter0=524288", "ChFilter0=8"})
        EXPECT_TRUE(ini.contains(QString::fromLatin1(line) + "\r\n")) << line;
    EXPECT_TRUE(ini.contains("Logfile=" + log + "\r\n"));
    // The log needs some content here, or the check that the next start empties it would prove
    // nothing.
    WriteAll(log, "from the last run");

    // Without this reset the filter left in memory could check the box, and the file would not be
    // tested.
    MessageFilter = {};
    Open();
    EXPECT_TRUE(W->Running);
    EXPECT_TRUE(W->Input1Open() && W->Input2Open()) << "running at close: the inputs open again";
    EXPECT_EQ(W->Input2Name(), "Editor Out");
    EXPECT_TRUE(W->CheckBoxParam->isChecked());
    EXPECT_TRUE(W->SpeedButtonSlots[3]->isChecked());
    EXPECT_EQ(W->pos(), QPoint(30, 40));
    EXPECT_EQ(ReadAll(log), "") << "the log file is emptied at every start";
    EXPECT_FALSE(W->Logging);
}

// The length is passed because the NUL would otherwise end the data. The literal is split before
// the b because \x00b would be read as a single hex escape.
TEST_F(SettingsTest, OtherSectionsComeBackByteForByte) {
    // Latin-1 and UTF-8 bytes, a bare LF line end, a stray CR, a NUL, and no line end at the end.
    const QByteArray other = QByteArray("[Caf\xe9]\nName=M\xfcller\r\nUtf=Gr\xc3\xbc\xc3\x9f\n"
                                        "; comment \r\r\nBin=a\x00"
                                        "b\r\n",
                                        53);
    const QByteArray tail = "[Later]\r\nLast=1";
    WriteAll(IniFileName, other + "[Settings]\r\nMidiIn1=Synth Out\r\n" + tail);
    Open();
    W->close();
    const QByteArray ini = ReadAll(IniFileName);
    EXPECT_TRUE(ini.startsWith(other + "[Settings]\r\n")) << ini.toHex(' ').toStdString();
    // Keys added by the save must go inside [Settings], ahead of [Later], and the last line must
    // not gain a line end.
    EXPECT_TRUE(ini.endsWith(tail)) << ini.toHex(' ').toStdString();
    for (const char *line :
         {"\r\nMidiIn1=Synth Out\r\n", "\r\nWidth=640\r\n", "\r\nRunning=0\r\n", "\r\nChFilter7=0\r\n"})
        EXPECT_TRUE(ini.contains(line)) << line;
    // These three bytes are U+FFFD in UTF-8, which would appear if the Latin-1 bytes had been
    // decoded as UTF-8 and written back.
    EXPECT_FALSE(ini.contains("\xef\xbf\xbd"));
}

TEST_F(SettingsTest, ASecondCloseSavesNothing) {
    Open();
    StartCapture();
    W->close();
    EXPECT_TRUE(Ini().contains("Running=1\r\n"));
    W->close(); // the first close stopped the capture: saving again would write Running=0
    EXPECT_TRUE(Ini().contains("Running=1\r\n")) << Ini().toStdString();
}

// What the user changes is in the file at once, so a crash cannot lose it; start-up's own steps
// and the stop at shutdown write nothing of their own.
constexpr int kSettled = 800; // longer than a move or resize takes to count as settled

TEST_F(SettingsTest, UsersChangesAreWrittenAsTheyComeButNotByStartOrShutdown) {
    const QByteArray stored = "[Settings]\r\nLeft=30\r\nTop=40\r\nWidth=700\r\nHeight=500\r\n"
                              "MidiIn1=Synth Out\r\nMidiIn2=Editor Out\r\nRunning=1\r\n";
    WriteAll(IniFileName, stored);
    Open();
    W->show();
    QApplication::setActiveWindow(W.get());
    ASSERT_TRUE(W->Running);
    // A write delayed until the window settles needs this wait to show up; checking at once would
    // miss it.
    QTest::qWait(kSettled);
    // The whole file is compared, so even adding the missing filter keys with their defaults would
    // fail.
    EXPECT_EQ(ReadAll(IniFileName), stored) << "start-up changed nothing the user did";

    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : W.get(), Qt::Key_F12);
    ASSERT_FALSE(W->Running);
    EXPECT_TRUE(Ini().contains("Running=0\r\n")) << Ini().toStdString();
    QTest::mouseClick(W->SpeedButtonStartStop, Qt::LeftButton);
    ASSERT_TRUE(W->Running);
    EXPECT_TRUE(Ini().contains("Running=1\r\n")) << Ini().toStdString();

    // A move or resize is written once it has settled, the normal place only.
    W->move(50, 60);
    W->resize(720, 510);
    const char *moved = "Left=50\r\nTop=60\r\nWidth=720\r\nHeight=510\r\n";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ini().contains(moved); }, 3000)) << Ini().toStdString();
    W->showMaximized();
    // The maximized size would also be written late, so the old place is checked only after the
    // settling time.
    QTest::qWait(kSettled);
    EXPECT_TRUE(Ini().contains(moved)) << Ini().toStdString();

    W->close(); // saves first, then stops: the stop writes no Running=0
    EXPECT_TRUE(Ini().contains("Running=1\r\n")) << Ini().toStdString();
}

TEST_F(SettingsTest, ClosingMaximizedKeepsTheNormalPlace) {
    WriteAll(IniFileName, "[Settings]\r\nLeft=20\r\nTop=30\r\nWidth=700\r\nHeight=500\r\n");
    Open();
    W->showMaximized();
    W->close();
    const QString ini = Ini();
    EXPECT_TRUE(ini.contains("Left=20\r\nTop=30\r\nWidth=700\r\nHeight=500\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Running=0\r\n"));
}

TEST_F(SettingsTest, DamagedFileGivesDefaultsAndNeverStopsTheStart) {
    // Width is too large for an int and Height is no number, so both fall back to their defaults;
    // Running=yes does not count as 1, and Running=1 outside any section is ignored.
    const QByteArray damaged[] = {
        QByteArray("\x00\xff\xfe[Set\x01tings\n\x00\x00garbage", 24),
        "[Settings]\r\nLeft\r\nTop=\r\nWidth=99999999999999999999\r\nHeight=abc\r\nRunning=yes\r\nMsgFilter0=\r\n",
        "Left=100\r\nRunning=1\r\n", // no section
        "[Settings]\r\nMidiIn1=Synth Out\r\nMidiIn1=Editor Out\r\n",
    };
    for (const QByteArray &bytes : damaged) {
        WriteAll(IniFileName, bytes);
        MessageFilter = {};
        Open();
        EXPECT_EQ(W->width(), 640);
        EXPECT_EQ(W->height(), 480);
        EXPECT_FALSE(W->Running);
        // A start that runs to its end shows this page; one that is cut short stays on PageSlotD,
        // as the next test checks.
        EXPECT_EQ(W->PageControlMain->currentIndex(), TFormMain::PageInterpreted);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
        W->close();
        W.reset();
    }
}

TEST_F(SettingsTest, LogFileThatCannotBeCreatedEndsTheStartEarly) {
    // The folder "gone" does not exist, so the log cannot be created. Running=1 and MidiIn1 are
    // stored so that the checks below can tell that the later steps were skipped.
    WriteAll(IniFileName, QStringLiteral("[Settings]\r\nLogfile=%1\r\nRunning=1\r\nMidiIn1=Synth Out\r\n")
                              .arg(Dir.filePath("gone/log.txt"))
                              .toLatin1());
    Open();
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_EQ(W->PageControlMain->currentIndex(), TFormMain::PageSlotD);
    EXPECT_FALSE(W->Running);
    EXPECT_EQ(W->Input1Name(), "");
    EXPECT_FALSE(static_cast<bool>(OnParamChange));
}

TEST_F(SettingsTest, UnwritableSettingsFileIsReportedAndShutdownCompletes) {
    IniFileName = Dir.filePath("no-folder/korvane.INI");
    Open();
    StartCapture();
    W->close();
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_FALSE(W->Running);
    EXPECT_FALSE(W->Input1Open() || W->Input2Open());
    // Counted at the backend, so a port left open shows even if the window believes it is closed.
    EXPECT_EQ(Backend->OpenPortCount(), 0);
}

} // namespace
