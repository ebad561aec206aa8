// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven through its real widgets: rows, ring, Clear, views, keys, lamps, log file.

#include "FramePatchInfo.h"
#include "HistorySession.h"
#include "Indicator.h"
#include "Knob.h"
#include "MagnifierPage.h"
#include "MonitorFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

const char *kLights = "F0 33 50 06 05 39 37 F7";
const char *kParamChange = "F0 33 4D 06 05 40 02 01 00 40 F7";

TEST_F(MonitorTest, StartsStoppedOnTheInterpretedPage) {
    Open();
    EXPECT_FALSE(W->Running);
    EXPECT_EQ(W->SpeedButtonStartStop->text(), "Start  [F12]");
    EXPECT_EQ(W->SpeedButtonStartStop->toolTip(), "Start");
    EXPECT_EQ(W->SpeedButtonLogging->text(), "Start log  [F11]");
    EXPECT_EQ(W->PageControlMain->currentIndex(), TFormMain::PageInterpreted);
    const QStringList pages = {"Raw data", "Interpreted", "Magnifier", "Synth", "Slot A", "Slot B", "Slot C", "Slot D"};
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_EQ(W->PageControlMain->tabText(i), pages[i]);
    EXPECT_EQ(W->InterpretedModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              "slt pid chksum   meaning");
    const QString ruler = W->RawModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_TRUE(ruler.startsWith("00 01 02 ") && ruler.endsWith("FE FF 100 ")) << ruler.toStdString();
    EXPECT_EQ(ruler.size(), 257 * 3 + 1);
    EXPECT_EQ(W->StringGridRaw->columnWidth(0), 25);
    EXPECT_EQ(W->StringGridRaw->columnWidth(1), 35);
}

// Each message shows its number in the raw grid.
std::string Numbered(int i) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "F0 33 14 %02X %02X 00 F7", (i >> 7) & 0x7F, i & 0x7F);
    return hex;
}
std::string NumberedRow(int i) {
    char row[32];
    std::snprintf(row, sizeof row, "NM|7|14 %02X %02X 00 ", (i >> 7) & 0x7F, i & 0x7F);
    return row;
}

TEST_F(MonitorTest, RingWrapsAtTheRowCountOfTheWindow) {
    Open();
    W->show();
    W->resize(640, 0); // as small as the window goes: the fewest rows
    QCoreApplication::processEvents();
    StartCapture();
    const int rows = W->RawModel->GridRowCount();
    ASSERT_GE(rows, 5);
    for (int i = 1; i <= rows - 2; ++i)
        Play("Synth Out", Numbered(i));
    // All but one data row hold a message; the last is the empty row before the next.
    EXPECT_EQ(Row(1, true), NumberedRow(1));
    EXPECT_EQ(Row(rows - 2, true), NumberedRow(rows - 2));
    EXPECT_EQ(Row(rows - 1, true), "");
    Play("Synth Out", Numbered(rows - 1)); // into the last row; row 1 is emptied
    EXPECT_EQ(Row(rows - 1, true), NumberedRow(rows - 1));
    EXPECT_EQ(Row(1, true), "");
    EXPECT_EQ(Row(2, true), NumberedRow(2));
    Play("Synth Out", Numbered(rows)); // into row 1; row 2 is emptied
    EXPECT_EQ(Row(1, true), NumberedRow(rows));
    EXPECT_EQ(Row(2, true), "");
    EXPECT_EQ(Row(3, true), NumberedRow(3));
    EXPECT_EQ(W->Rows->CurrentRow, 2);
}

// Column 2 reaches the right edge of the grid's client area and no further, so no horizontal
// scroll bar shows, and the ring holds about four screens of the interpreted grid.
TEST_F(MonitorTest, GridsFitTheirPageAtStartAndAfterAResizeOnEitherPage) {
    Open();
    W->show();
    QCoreApplication::processEvents();
    auto check = [&](const std::string &when) {
        for (int page : {TFormMain::PageInterpreted, TFormMain::PageRaw}) {
            ShowPage(page);
            QTableView *grid = page == TFormMain::PageRaw ? W->StringGridRaw : W->StringGridInterpreted;
            const std::string which = when + (page == TFormMain::PageRaw ? ", raw" : ", interpreted");
            EXPECT_EQ(grid->columnWidth(2), grid->viewport()->width() - 62) << which;
            EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << which;
        }
        const int clientHeight = W->StringGridInterpreted->contentsRect().height();
        EXPECT_EQ(W->InterpretedModel->GridRowCount(), ((clientHeight - 1) * 4) / 15) << when;
        EXPECT_EQ(W->RawModel->GridRowCount(), W->InterpretedModel->GridRowCount()) << when;
    };
    check("at start");
    W->resize(900, 700); // on the raw page
    QCoreApplication::processEvents();
    check("larger on the raw page");
    ShowPage(TFormMain::PageInterpreted);
    W->resize(700, 520);
    QCoreApplication::processEvents();
    check("smaller on the interpreted page");

    // Showing a page moves nothing: the ring goes on where it was.
    StartCapture();
    for (int i = 1; i <= 3; ++i)
        Play("Synth Out", Numbered(i));
    const int rows = W->RawModel->GridRowCount();
    for (int page :
         {TFormMain::PageRaw, TFormMain::PageMagnifier, TFormMain::PageSlotC, TFormMain::PageInterpreted})
        ShowPage(page);
    EXPECT_EQ(W->Rows->CurrentRow, 4);
    EXPECT_EQ(W->RawModel->GridRowCount(), rows);
    EXPECT_EQ(Row(3, true), NumberedRow(3));
    // Rows that came close together are painted together soon after, not held back.
    for (QTableView *grid : {W->StringGridRaw, W->StringGridInterpreted})
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->viewport()->updatesEnabled(); }, 1000));
}

// A slot sheet is hidden when its divider request comes (the window starts on "Interpreted"): the
// request is measured against the wiring panel as the sheet shows it, also after a resize.
TEST_F(MonitorTest, DividerRequestOnAHiddenSlotSheetFitsTheSheetAsShown) {
    const char *slotC = "F0 33 7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D F7"; // divider 50
    Open();
    W->show();
    QCoreApplication::processEvents();
    StartCapture();
    TFramePatchSettings *c = W->FramePatchSettings[2];
    Play("Synth Out", slotC);
    QTest::qWait(250); // the request and a tick of the divider timer, before the user opens the tab
    ShowPage(TFormMain::PageSlotC);
    ASSERT_GT(c->PanelWireBoxes->height(), 55);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->WireBoxPoly->height() == 50; }, 2000))
        << c->WireBoxPoly->height();

    ShowPage(TFormMain::PageInterpreted);
    W->resize(W->width(), 0); // as low as it goes, while the sheet is hidden
    QCoreApplication::processEvents();
    Play("Synth Out", slotC);
    QTest::qWait(250);
    ShowPage(TFormMain::PageSlotC);
    const int panel = c->PanelWireBoxes->height();
    // At the minimum window size the sheet page scrolls and the panel keeps the room the sheet
    // asks for; the request is measured against the panel as shown, wherever that ends up.
    const int expected = std::min(50, std::max(0, panel - 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->WireBoxPoly->height() == expected; }, 2000))
        << c->WireBoxPoly->height() << " instead of " << expected;
}

TEST_F(MonitorTest, RowsOfBothGrids) {
    Open();
    StartCapture();
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Row(1), "pc|3|note on");
    EXPECT_EQ(Row(1, true), "pc|3|");
    Play("Synth Out", "F0 33 50 06 05 39 37 00 00 F7"); // 10 bytes: a body of 7
    EXPECT_EQ(Row(2, true), "NM|10|50 06 05 39 37 00 00 ");
    EXPECT_EQ(Row(2), "NM|10|A 05 [6E-00] NM info lights - 8 bytes");
    EXPECT_EQ(Row(3), "");
}

TEST_F(MonitorTest, EventsWithoutRowsStillFlashTheirLamp) {
    Open();
    StartCapture();
    W->CheckBoxParam->click();
    for (const char *event : {"F0 F7", "F0 33 F7", "F1 05", "F6", "FA", kParamChange}) {
        W->IndicatorPc->SetActive(false);
        Play("Editor Out", event);
        EXPECT_TRUE(W->IndicatorPc->Active()) << event;
        EXPECT_EQ(Row(1), "") << event;
    }
    // Clock and active sensing never reach the window.
    W->IndicatorNm->SetActive(false);
    EXPECT_EQ(Backend->Inject("Synth Out", {0xF8}), 1);
    EXPECT_EQ(Backend->Inject("Synth Out", {0xFE}), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(W->IndicatorNm->Active());
}

TEST_F(MonitorTest, LampStaysLitWhileEventsComeAndGoesDarkAfterwards) {
    Open();
    StartCapture();
    EXPECT_EQ(W->TimerNmLed->interval(), 250);
    Play("Synth Out", "90 3C 40");
    EXPECT_TRUE(W->IndicatorNm->Active());
    QTest::qWait(100);
    Play("Synth Out", "90 3C 40");
    const auto second = std::chrono::steady_clock::now();
    EXPECT_TRUE(W->IndicatorNm->Active());
    // Dark 250 ms after the second event, not after the first. A busy machine can only make the
    // lamp go dark later, never earlier.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !W->IndicatorNm->Active(); }, 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - second, std::chrono::milliseconds(200));
    EXPECT_FALSE(W->IndicatorPc->Active());
    EXPECT_FALSE(W->TimerNmLed->isActive());
}

TEST_F(MonitorTest, ClearWhileMessagesArrive) {
    Open();
    StartCapture();
    Play("Synth Out", kLights);
    Play("Synth Out", kLights);
    W->SpeedButtonCls->click();
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(W->Rows->CurrentRow, 1);
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Row(1), "pc|3|note on");
    EXPECT_EQ(W->Rows->CurrentRow, 2);
}

// Clear is reached from the keyboard: its key (without modifiers) and the Edit menu.
TEST_F(MonitorTest, ClearByKeyAndByMenu) {
    Open();
    W->show();
    QApplication::setActiveWindow(W.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    StartCapture();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : W.get(), key, modifiers);
        QCoreApplication::processEvents();
    };
    Play("Editor Out", "90 3C 40");
    press(Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(Row(1), "pc|3|note on");
    press(Qt::Key_F8);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(W->Rows->CurrentRow, 1);
    EXPECT_TRUE(W->SpeedButtonCls->text().contains("F8"));

    Play("Editor Out", "90 3C 40");
    press(Qt::Key_E, Qt::AltModifier); // the Edit menu opens
    QMenu *edit = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(edit, nullptr);
    const QList<QAction *> entries = edit->actions();
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](QAction *a) { return a->text() == "&Clear\tF8"; }));
    QTest::keyClick(edit, Qt::Key_C);
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(1), "");
}

TEST_F(MonitorTest, KeysAndViews) {
    Open();
    QTabWidget *pages = W->PageControlMain;
    // F9 from each page: the first three cycle, the others fall into them.
    const int from[] = {0, 1, 2, 3, 4, 5, 6, 7}, to[] = {1, 2, 0, 1, 2, 0, 1, 2};
    for (int i = 0; i < 8; ++i) {
        pages->setCurrentIndex(from[i]);
        QTest::keyClick(W.get(), Qt::Key_F9);
        EXPECT_EQ(pages->currentIndex(), to[i]) << from[i];
    }
    pages->setCurrentIndex(1);
    QTest::keyClick(W.get(), Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(pages->currentIndex(), 1);
    W->ToggleRawInterpreted();
    EXPECT_EQ(pages->currentIndex(), 0);
    W->ToggleRawInterpreted();
    EXPECT_EQ(pages->currentIndex(), 1);

    // F12 twice returns to the state before; the same value changes nothing.
    W->SetInput2Name("Editor Out");
    QTest::keyClick(W.get(), Qt::Key_F12);
    EXPECT_TRUE(W->Running);
    EXPECT_EQ(W->SpeedButtonStartStop->text(), "Stop  [F12]");
    EXPECT_TRUE(W->SpeedButtonStartStop->isChecked());
    EXPECT_FALSE(W->Input1Open()) << "no name chosen: nothing opened";
    EXPECT_TRUE(W->Input2Open());
    QTest::keyClick(W.get(), Qt::Key_F12);
    EXPECT_FALSE(W->Running);
    EXPECT_EQ(W->SpeedButtonStartStop->text(), "Start  [F12]");
    W->SpeedButtonStartStop->setText("marker");
    W->SetRunning(false);
    EXPECT_EQ(W->SpeedButtonStartStop->text(), "marker");

    // Start log without a log file asks for one; cancelled, logging stays off, the button up.
    int asked = 0;
    QString answer;
    W->AskLogFileName = [&](const QString &) { return ++asked, answer; };
    for (bool viaKey : {true, false}) {
        if (viaKey)
            QTest::keyClick(W.get(), Qt::Key_F11);
        else
            QTest::mouseClick(W->SpeedButtonLogging, Qt::LeftButton);
        EXPECT_FALSE(W->Logging) << viaKey;
        EXPECT_FALSE(W->SpeedButtonLogging->isChecked()) << viaKey;
        EXPECT_EQ(W->SpeedButtonLogging->text(), "Start log  [F11]") << viaKey;
    }
    EXPECT_EQ(asked, 2);
    answer = Dir.filePath("keys.txt");
    QTest::keyClick(W.get(), Qt::Key_F11);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(W->LogFileName(), answer);
    EXPECT_TRUE(W->Logging);
    EXPECT_EQ(W->SpeedButtonLogging->text(), "Stop log  [F11]");
    EXPECT_EQ(W->SpeedButtonLogging->toolTip(), "Stop log");
    QTest::keyClick(W.get(), Qt::Key_F11, Qt::ControlModifier);
    EXPECT_TRUE(W->Logging);
    QTest::keyClick(W.get(), Qt::Key_F11);
    QTest::keyClick(W.get(), Qt::Key_F11);
    EXPECT_TRUE(W->Logging);
    EXPECT_EQ(asked, 3) << "a chosen file is not asked for again";
}

// The user's Start with no input chosen asks for one (Options > Midi...); without a MIDI dialog to
// ask with, nothing starts. SetRunning itself starts whatever is chosen.
TEST_F(MonitorTest, StartWithNoInputStaysStopped) {
    Open();
    QTest::keyClick(W.get(), Qt::Key_F12);
    QTest::mouseClick(W->SpeedButtonStartStop, Qt::LeftButton);
    EXPECT_FALSE(W->Running);
    EXPECT_FALSE(W->SpeedButtonStartStop->isChecked());
    EXPECT_EQ(W->SpeedButtonStartStop->text(), "Start  [F12]");
    W->SetRunning(true);
    EXPECT_TRUE(W->Running);
}

TEST_F(MonitorTest, F9InTheNotepadSwitchesThePageAndReachesTheNotepad) {
    Open();
    W->show();
    QApplication::setActiveWindow(W.get());
    W->PageControlMain->setCurrentIndex(TFormMain::PageMagnifier);
    W->Magnifier->MemoNotepad->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == W->Magnifier->MemoNotepad; }, 1000));
    struct Seen : QObject {
        int F9 = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_F9)
                ++F9;
            return false;
        }
    } seen;
    W->Magnifier->MemoNotepad->installEventFilter(&seen);
    QTest::keyClick(W->Magnifier->MemoNotepad, Qt::Key_F9);
    EXPECT_EQ(W->PageControlMain->currentIndex(), TFormMain::PageRaw);
    EXPECT_EQ(seen.F9, 1);
}

TEST_F(MonitorTest, NamesAndInputs) {
    Open();
    W->SetInput1Name("No Such Device");
    EXPECT_EQ(W->Input1Name(), "No Such Device") << "kept as the setting, the device stays the previous";
    W->SetRunning(true);
    EXPECT_TRUE(W->Input1Open()) << "opened quietly although no device has the name";
    EXPECT_FALSE(W->Input2Open()) << "an input without a name is never opened";
    W->SetRunning(false);

    Backend->SetDevices({});
    W->SetInput2Name("Editor Out");
    EXPECT_EQ(W->Input2Name(), "") << "no device at all: the name is not taken";
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MonitorTest, StartErrorIsReportedAndLeavesTheRestUndone) {
    Open();
    W->SetInput1Name("Synth Out");
    W->SetInput2Name("Editor Out");
    Backend->SetStartError("device refused to start");
    QTest::keyClick(W.get(), Qt::Key_F12);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors[0], "device refused to start");
    EXPECT_TRUE(W->Running);
    EXPECT_FALSE(W->Input1Open());
    EXPECT_FALSE(W->Input2Open());
}

TEST_F(MonitorTest, TruncatedMessageIsReportedAndMakesNoRow) {
    Open();
    StartCapture();
    Play("Synth Out", "F0 33 4C 06 05 F7"); // a parameter message cut short
    EXPECT_EQ(Errors, QStringList{"range error"});
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(W->Rows->CurrentRow, 1);
    Play("Synth Out", kLights);
    EXPECT_EQ(Row(1), "NM|8|A 05 ok      NM info lights - 8 bytes");
}

TEST_F(MonitorTest, MessageFilterHidesKindsFromBothSides) {
    Open();
    StartCapture();
    W->CheckBoxParam->click();
    Play("Synth Out", kParamChange);
    Play("Editor Out", kParamChange);
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Row(1), "pc|3|note on");
    W->CheckBoxParam->click();
    Play("Editor Out", kParamChange);
    EXPECT_EQ(Row(2).substr(0, 12), "pc|11|B 05 -");

    W->CheckBoxIam->click();
    for (const char *dev : {"Synth Out", "Editor Out"}) {
        Play(dev, "F0 33 00 06 00 03 04 F7");
        Play(dev, "F0 33 00 06 01 03 04 F7");
    }
    EXPECT_EQ(Row(3), "");
    EXPECT_TRUE(MessageFilterContains(0));
    W->SpeedButtonSlots[2]->click();
    EXPECT_EQ(W->SlotFilter[0], 4u);
}

class LogTest : public MonitorTest {
protected:
    QString LogName;
    void SetUp() override {
        MonitorTest::SetUp();
        LogName = Dir.filePath("capture.txt");
        Open();
        W->AskLogFileName = [this](const QString &) { return LogName; };
    }
};

TEST_F(LogTest, RecordsAreSourceBlankMeaningAndAnEmptyLine) {
    WriteAll(LogName, "old content");
    W->ChooseLogFile();
    EXPECT_EQ(ReadAll(LogName), "") << "chosen means emptied";
    StartCapture();
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(ReadAll(LogName), "") << "recording is off";
    W->SpeedButtonLogging->click();
    EXPECT_TRUE(W->Logging);
    Play("Editor Out", "90 3C 40");
    W->CheckBoxParam->click();
    Play("Synth Out", kParamChange); // hidden: nothing written
    Play("Synth Out", kLights);
    EXPECT_EQ(ReadAll(LogName), "pc note on\r\n\r\nNM A 05 ok      NM info lights - 8 bytes\r\n\r\n");
    W->ChooseLogFile(); // the same file again
    EXPECT_EQ(ReadAll(LogName), "");
}

// A slot button down hides the system-exclusive messages of its slot from the rows, the log and
// the magnifier, as the Filter box's check boxes do; the sheets still follow them and the capture
// keeps them.
TEST_F(LogTest, SlotButtonsHideTheirSlotsRowsButNotFromTheSheetsOrTheCapture) {
    const char *morphA = "F0 33 4C 06 05 40 02 01 00 64 21 F7"; // slot A, morph knob 1 to 100
    const QString capture = Dir.filePath("slots.mid");
    W->ChooseLogFile();
    W->AskCaptureFileName = [&](const QString &) { return capture; };
    W->RecordCapture1->trigger();
    W->show();
    StartCapture();
    W->SetLogging(true);
    QToolButton *a = W->SpeedButtonSlots[0];
    EXPECT_TRUE(a->toolTip().contains("slot A")) << a->toolTip().toStdString();
    EXPECT_TRUE(a->toolTip().contains("the History keep")) << a->toolTip().toStdString();
    QTest::mouseClick(a, Qt::LeftButton);
    ASSERT_TRUE(a->isChecked());

    Play("Synth Out", morphA);
    EXPECT_EQ(Row(1), "") << "no row";
    EXPECT_EQ(W->FramePatchSettings[0]->Knobs[0]->Value(), 100) << "the sheet follows";
    Play("Synth Out", kLights);         // slot A too
    Play("Editor Out", kParamChange);   // slot B
    Play("Editor Out", "90 3C 40");     // no slot
    Play("Synth Out", "F0 33 00 06 00 03 04 F7"); // I Am: its slot column is off
    EXPECT_EQ(Row(1).substr(0, 12), "pc|11|B 05 -");
    EXPECT_EQ(Row(2), "pc|3|note on");
    EXPECT_EQ(Row(3).substr(0, 8), "NM|8|- -");
    EXPECT_EQ(Row(4), "");
    WaitForHistory();
    const THistorySnapshot history = W->History->Store.Snapshot();
    ASSERT_EQ(history.Count(), 5u) << "the History keeps them all";
    EXPECT_EQ(history.Row(history.FirstNumber()).Event().SysexBytes, Bytes(morphA));
    ShowPage(TFormMain::PageMagnifier);
    EXPECT_TRUE(W->Magnifier->EditMagInterpreted->text().startsWith("[pc 11] B 05")) << "row 1's message";
    EXPECT_FALSE(ReadAll(LogName).contains(" A 05")) << ReadAll(LogName).toStdString();

    QTest::mouseClick(a, Qt::LeftButton); // up again: slot A makes rows
    Play("Synth Out", kLights);
    EXPECT_EQ(Row(4), "NM|8|A 05 ok      NM info lights - 8 bytes");
    W->RecordCapture1->trigger(); // finishes the capture: every event is in it
    const QByteArray smf = ReadAll(capture);
    EXPECT_EQ(smf.count(QByteArray::fromHex("4C06054002010064 21")), 1);
    EXPECT_EQ(smf.count(QByteArray::fromHex("50060539 37")), 2);
}

TEST_F(LogTest, LoggingWithoutFileWritesAndReportsNothing) {
    StartCapture();
    W->SetLogging(true);
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Row(1), "pc|3|note on");
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(LogTest, UnwritableRecordKeepsTheRowAndIsReportedOnce) {
    W->ChooseLogFile();
    StartCapture();
    W->SetLogging(true);
    ASSERT_TRUE(QFile::remove(LogName)); // the file must exist to take records
    for (int i = 0; i < 3; ++i)
        Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Row(1), "pc|3|note on");
    EXPECT_EQ(Row(3), "pc|3|note on");
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(LogName));
    // Switching recording arms the report again.
    W->SetLogging(false);
    W->SetLogging(true);
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Errors.size(), 2);
    // A record that succeeds arms it too.
    WriteAll(LogName, "");
    Play("Editor Out", "90 3C 40");
    ASSERT_TRUE(QFile::remove(LogName));
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Errors.size(), 3);
}

TEST_F(LogTest, AFileReplacedDuringTheCaptureTakesTheNextRecords) {
    W->ChooseLogFile();
    StartCapture();
    W->SetLogging(true);
    Play("Editor Out", "90 3C 40");
    const QString other = Dir.filePath("other.txt");
    WriteAll(other, "new\r\n");
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(LogName).constData()), 0);
    Play("Editor Out", "80 3C 40");
    EXPECT_EQ(ReadAll(LogName), "new\r\npc note off\r\n\r\n");
    EXPECT_TRUE(Errors.isEmpty());
}

// Every start begins the chosen log afresh; the last run's records are kept as NAME.1 (an empty
// log is not worth keeping). Where it cannot be kept, the new records go on at its end, one
// message says why, and the start goes on.
TEST_F(LogTest, TheLastRunsLogIsKeptAsDotOneOrAppendedTo) {
    const QString previous = LogName + ".1";
    const auto restart = [&] {
        W->close();
        W.reset();
        WriteAll(IniFileName,
                 ("[Settings]\r\nLogfile=" + LogName + "\r\nMidiIn2=Editor Out\r\nRunning=1\r\n").toUtf8());
        Open();
        QCoreApplication::processEvents(); // a message is shown once the window runs
        ASSERT_TRUE(W->Running) << "the start went on";
        W->SetLogging(true);
        Play("Editor Out", "90 3C 40");
    };
    WriteAll(LogName, "pc note off\r\n\r\n");
    restart();
    EXPECT_EQ(ReadAll(previous), "pc note off\r\n\r\n");
    EXPECT_EQ(ReadAll(LogName), "pc note on\r\n\r\n");
    WriteAll(LogName, "");
    restart();
    EXPECT_EQ(ReadAll(previous), "pc note off\r\n\r\n") << "an empty log is not kept";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();

    const struct {
        const char *Name;
        std::function<void()> Block;
        const char *Why;
    } cases[] = {
        {"a folder in the way",
         [&] {
             QFile::remove(previous);
             QDir().mkpath(previous + "/full");
         },
         "directory"},
        {"a symbolic link",
         [&] {
             QDir(previous).removeRecursively();
             QFile::rename(LogName, LogName + ".target");
             QFile::link(LogName + ".target", LogName);
         },
         "symbolic link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Block();
        Errors.clear();
        restart();
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(LogName) && Errors[0].contains(QLatin1String(c.Why)))
            << Errors[0].toStdString();
        EXPECT_TRUE(ReadAll(LogName).startsWith("pc note on\r\n\r\npc note on\r\n\r\n"))
            << ReadAll(LogName).toStdString();
        WriteAll(LogName, "pc note on\r\n\r\n");
    }
}

TEST_F(LogTest, FileThatCannotBeCreatedIsReportedWithTheNameKept) {
    LogName = Dir.filePath("no-such-folder/capture.txt");
    Guarded([&] { W->ChooseLogFile(); });
    EXPECT_EQ(W->LogFileName(), LogName);
    ASSERT_EQ(Errors.size(), 1);
    W->AskLogFileName = [](const QString &) { return QString(); }; // cancel
    W->ChooseLogFile();
    EXPECT_EQ(W->LogFileName(), LogName);
}

} // namespace
