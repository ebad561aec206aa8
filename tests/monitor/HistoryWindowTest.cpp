// SPDX-License-Identifier: GPL-3.0-or-later
// The History window as a user meets it: every message of the session kept before any filter, the
// table that follows the input or stays put, the display filter, the magnifier, copies, Find,
// Clear history, opened captures as sessions of their own, and exports.

#include "HistoryWindow.h"
#include "AppSupport.h"
#include "HistoryExport.h"
#include "HistoryExportDialog.h"
#include "HistoryFind.h"
#include "HistoryModel.h"
#include "HistorySession.h"
#include "HistoryShownRows.h"
#include "HistoryTable.h"
#include "HistoryText.h"
#include "MonitorFixture.h"
#include "ScopedEnv.h"
#include "Smf.h"
#include "WallClockText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

const char *kLights = "F0 33 50 06 05 39 37 F7";         // the synthesizer's status lights
const char *kParam = "F0 33 4D 06 05 40 02 01 00 40 F7"; // a parameter change: commas in its meaning

class HistoryTest : public MonitorTest {
protected:
    THistoryWindow &H() { return *W->HistoryWindow; }
    THistoryModel &Model() { return *H().Table->Model; }

    // The main window running (shown unless told), its History window opened from the View menu.
    void OpenWithHistory(bool showMain = true) {
        Open();
        H().AskQuestion = nullptr; // the real message box
        if (showMain)
            W->show();
        StartCapture();
        Base = SteadyNowNs(); // times count from after the inputs started
        W->History1->trigger();
        ASSERT_TRUE(H().isVisible());
    }
    // Events at known times: microseconds on the steady clock from a base.
    void PlayAt(const std::string &device, const std::string &hex, std::int64_t us) {
        ASSERT_EQ(Backend->Inject(device, Bytes(hex), Base + us * 1000), 1);
        QCoreApplication::processEvents();
    }
    // Lets the live rows through the holdback into the store and the window take them, as their
    // timers do.
    void Settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return W->History->HeldCount() == 0; }, 2000));
        QTest::qWait(120);
        QCoreApplication::processEvents();
    }
    std::string Cell(int pageRow, int column) {
        return Model().data(Model().index(pageRow, column), Qt::DisplayRole).toString().toStdString();
    }
    // The page's last row, and the page's row of a row number (-1 when not on the page).
    THistoryNumber LastOnPage() { return Model().rowCount() ? Model().NumberAt(Model().rowCount() - 1) : 0; }
    int PageRowOf(THistoryNumber n) {
        for (int r = 0; r < Model().rowCount(); ++r)
            if (Model().NumberAt(r) == n)
                return r;
        return -1;
    }
    void ClickRow(int pageRow, Qt::KeyboardModifiers modifiers = {}) {
        QTableView *v = H().Table->View;
        QTest::mouseClick(v->viewport(), Qt::LeftButton, modifiers,
                          QPoint(30, v->rowViewportPosition(pageRow) + 4));
    }
    // Answers the next message box that opens (Yes or No) and keeps its text.
    void AnswerNextQuestion(bool yes) {
        Asked.clear();
        auto *timer = new QTimer(W.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, yes] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            Asked = box->text();
            AskedTitle = box->windowTitle();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            timer->deleteLater();
        });
        timer->start();
    }
    // What the magnifier shows, looked at on its page as a user does; back to the page before.
    std::string Magnified(bool memo = false) {
        const int before = W->PageControlMain->currentIndex();
        ShowPage(TFormMain::PageMagnifier);
        const QString text =
            memo ? W->Magnifier->MemoMagnifier->toPlainText() : W->Magnifier->EditMagInterpreted->text();
        ShowPage(before);
        return text.toStdString();
    }
    // A capture with messages at known times: lights (nm) at 0, a note (pc) at 1.500042 s, a gap
    // (nm) at 2 s, a control change (pc) at 2.25 s and a parameter change (nm) at 2.5 s.
    QString WriteCapture() {
        const QString path = Dir.filePath("known.mid");
        TCaptureWriter w;
        w.Open(path.toStdString());
        w.AddUs(1, 0, TMyMidiEvent::Sysex(Bytes(kLights)));
        w.AddUs(0, 1'500'042, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.AddUs(1, 2'000'000, TMyMidiEvent::Gap(TGapKind::Dropped, 12, 0));
        w.AddUs(0, 2'250'000, TMyMidiEvent::Short(0xB0, 0x07, 0x64));
        w.AddUs(1, 2'500'000, TMyMidiEvent::Sysex(Bytes(kParam)));
        w.Finish();
        return path;
    }
    void OpenCaptureFile(const QString &path) {
        W->AskOpenCaptureName = [path] { return path; };
        W->OpenCapture1->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !W->OpeningCapture(); }, 20000));
        Settle();
    }

    std::int64_t Base = SteadyNowNs();
    QString Asked, AskedTitle;
};

TEST_F(HistoryTest, ViewMenuOpensItWithCtrlHAndTheOtherMenusKeepTheirOrder) {
    Open();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    QStringList menus;
    for (QAction *a : W->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Options", "&Help"}));
    EXPECT_EQ(W->History1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    EXPECT_FALSE(H().isVisible());
    QTest::keyClick(W.get(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(H().isVisible());
    EXPECT_EQ(H().Table->View->font(), MonospacedFont()) << "the grids' font";
    // The program ends with its main window.
    W->close();
    EXPECT_FALSE(H().isVisible());
}

TEST_F(HistoryTest, KeepsEveryEventBeforeTheFiltersWithItsTimeAndSource) {
    OpenWithHistory();
    QTest::mouseClick(W->CheckBoxLedInfo, Qt::LeftButton); // hides the lights from the grids
    PlayAt("Synth Out", kLights, 0);
    PlayAt("Synth Out", "F2 01 02", 1'500'042);
    PlayAt("Editor Out", "90 3C 40", 2'000'000);
    Settle();
    EXPECT_EQ(Row(1), "pc|3|note on") << "the grids hide the lights and the system message";
    ASSERT_EQ(Model().rowCount(), 3);
    const std::vector<std::string> expected[] = {
        {"1", "0.000000", "NM", "8", "A 05 ok      NM info lights - 8 bytes", "F0 33 50 06 05 39 37 F7"},
        {"2", "1.500042", "NM", "3", "system message F2", "F2 01 02"},
        {"3", "2.000000", "pc", "3", "note on", "90 3C 40"},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < THistoryModel::ColumnCount; ++c)
            if (r == 2 && c == THistoryModel::ColTime) { // each input counts from its own start, to the µs
                EXPECT_NEAR(std::stod(Cell(r, c)), 2.0, 1.5e-6);
            } else {
                EXPECT_EQ(Cell(r, c), expected[r][c]) << "row " << r << " column " << c;
            }
    EXPECT_TRUE(H().LabelSession->text().startsWith("Session started 20"))
        << H().LabelSession->text().toStdString();
    EXPECT_EQ(H().LabelCount->text(), "3 rows");
}
TEST_F(HistoryTest, FollowsTheEndAndStaysWhereTheUserScrolled) {
    OpenWithHistory();
    H().resize(800, 300);
    // A row found while every row fits: the table is at its end, and follows.
    PlayAt("Editor Out", "90 3C 40", 0);
    PlayAt("Editor Out", "90 3C 40", 1000);
    Settle();
    H().Table->GoTo(1);
    for (int i = 2; i < 100; ++i)
        PlayAt("Editor Out", "90 3C 40", i * 1000);
    Settle();
    EXPECT_TRUE(H().Table->Following());
    EXPECT_EQ(LastOnPage(), 100u) << "the newest row is in view";
    // Up from the end: the view stays on its rows while more come.
    QTest::keyClick(H().Table->View, Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(H().Table->View, Qt::Key_PageUp);
    EXPECT_FALSE(H().Table->Following());
    const THistoryNumber top = H().Table->TopNumber();
    ASSERT_GT(top, 1u);
    for (int i = 0; i < 50; ++i)
        PlayAt("Editor Out", "B0 07 64", 200'000 + i * 1000);
    Settle();
    EXPECT_EQ(H().Table->TopNumber(), top);
    EXPECT_EQ(H().LabelCount->text(), "150 rows");
    // Dragging the scroll bar to its end follows again.
    QScrollBar *bar = H().Table->Bar;
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(H().Table->Following());
    PlayAt("Editor Out", "90 3C 40", 300'000);
    Settle();
    EXPECT_EQ(LastOnPage(), 151u);
}

// The oldest messages go when the store reaches its limit (a setting): the rows in view stay, row
// numbers keep counting, and the window says how many went.
TEST_F(HistoryTest, RowsInViewStayWhileTheOldestGo) {
    WriteAll(IniFileName, "[Settings]\r\nHistoryLimitMiB=4\r\n");
    OpenWithHistory(false); // the grids would paint a long hex text for every message
    // One input: its rows need not wait in the holdback for the other's, so the store drops its
    // oldest as they come.
    W->SetInput2Open(false);
    EXPECT_EQ(W->History->Store.LimitBytes(), 4u << 20);
    std::string big = "F0 33 14";
    for (int i = 0; i < 3990; ++i)
        big += " 01";
    big += " F7";
    const THistoryStore &store = W->History->Store;
    int played = 0;
    for (; played < 400; ++played)
        PlayAt("Synth Out", big, played * 1000);
    Settle();
    ASSERT_EQ(store.DroppedCount(), 0u);
    EXPECT_FALSE(H().LabelDropped->isVisible());
    // The user looks at rows near the end; then more come, until the oldest go.
    H().Table->GoTo(300);
    const THistoryNumber top = H().Table->TopNumber();
    ASSERT_FALSE(H().Table->Following());
    while (store.DroppedCount() == 0 && played < 5000)
        PlayAt("Synth Out", big, 1000 * played++);
    Settle();
    ASSERT_GT(store.DroppedCount(), 0u);
    ASSERT_LT(store.FirstNumber(), top);
    EXPECT_EQ(store.EndNumber(), static_cast<THistoryNumber>(played) + 1) << "numbers keep counting";
    EXPECT_LE(store.MemoryBytes(), 4u << 20);
    EXPECT_EQ(H().Table->TopNumber(), top);
    EXPECT_EQ(Cell(0, THistoryModel::ColNumber), std::to_string(top));
    EXPECT_TRUE(H().LabelDropped->isVisible());
    EXPECT_EQ(H().LabelDropped->text().toStdString(),
              std::to_string(store.DroppedCount()) + " oldest messages dropped (the history keeps 4 MiB)");
    // Once the rows in view go too, the view shows the oldest kept.
    while (store.FirstNumber() <= top + 40 && played < 10000)
        PlayAt("Synth Out", big, 1000 * played++);
    Settle();
    EXPECT_EQ(H().Table->TopNumber(), store.FirstNumber());
}

TEST_F(HistoryTest, TheLimitIsASettingOfItsOwnAndTheOtherKeysStay) {
    WriteAll(IniFileName, "[Settings]\r\nHistoryLimitMiB=64\r\nMsgFilter0=1048576\r\n");
    Open();
    EXPECT_EQ(W->History->Store.LimitBytes(), 64u << 20);
    W->close();
    const QByteArray ini = ReadAll(IniFileName);
    EXPECT_TRUE(ini.contains("HistoryLimitMiB=64\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("MsgFilter0=1048576\r\n"));
    W.reset();
    // A value that is no number keeps the default, which is written back.
    WriteAll(IniFileName, "[Settings]\r\nHistoryLimitMiB=lots\r\n");
    Open();
    EXPECT_EQ(W->History->Store.LimitBytes(), 512u << 20);
    W->close();
    EXPECT_TRUE(ReadAll(IniFileName).contains("HistoryLimitMiB=512\r\n"));
}

TEST_F(HistoryTest, TheFilterShowsNOfMAndABadOneTurnsRedAndKeepsTheLastGood) {
    OpenWithHistory();
    PlayAt("Synth Out", kLights, 0);
    PlayAt("Editor Out", "90 3C 40", 1000);
    PlayAt("Synth Out", "F0 33 4D 06 05 40 02 01 00 40 F7", 2000);
    PlayAt("Editor Out", "B0 07 64", 3000);
    Settle();
    const QPalette normal = H().EditFilter->palette();
    QTest::keyClicks(H().EditFilter, "pc");
    ASSERT_TRUE(QTest::qWaitFor([&] { return H().LabelCount->text() == "2 of 4"; }, 5000))
        << H().LabelCount->text().toStdString();
    Settle();
    ASSERT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(Cell(0, THistoryModel::ColCell), "note on");
    EXPECT_EQ(Cell(1, THistoryModel::ColCell), "control change");
    QTest::keyClicks(H().EditFilter, " slot:E");
    EXPECT_NE(H().EditFilter->palette().color(QPalette::Base), normal.color(QPalette::Base)) << "red";
    EXPECT_TRUE(H().LabelFilterError->isVisible());
    EXPECT_EQ(H().LabelFilterError->text().toStdString(),
              "column 9: unknown slot 'E': slot takes A, B, C or D");
    QTest::keyClick(H().EditFilter, Qt::Key_Return);
    Settle();
    EXPECT_EQ(H().LabelCount->text(), "2 of 4") << "the last good filter stays";
    // New rows are matched as they come.
    PlayAt("Editor Out", "90 3D 40", 4000);
    PlayAt("Synth Out", kLights, 5000);
    Settle();
    EXPECT_EQ(H().LabelCount->text(), "3 of 6");
    // Mended, and emptied: every row again.
    QTest::keyClick(H().EditFilter, Qt::Key_Backspace);
    QTest::keyClicks(H().EditFilter, "A");
    EXPECT_EQ(H().EditFilter->palette().color(QPalette::Base), normal.color(QPalette::Base));
    EXPECT_FALSE(H().LabelFilterError->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return H().LabelCount->text() == "0 of 6"; }, 5000))
        << H().LabelCount->text().toStdString() << ": pc and slot A";
    H().EditFilter->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return H().LabelCount->text() == "6 rows"; }, 5000));
}

// A row chosen in the History shows in the magnifier until the user chooses a grid row or uses the
// magnifier's arrows; new grid rows do not replace it.
TEST_F(HistoryTest, AChosenRowHoldsTheMagnifierUntilAGridRowIsChosen) {
    OpenWithHistory();
    PlayAt("Synth Out", kLights, 0);
    PlayAt("Editor Out", "90 3C 40", 1000);
    Settle();
    ClickRow(0);
    EXPECT_EQ(Magnified(), "[NM 8] A 05 ok      NM info lights - 8 bytes");
    EXPECT_EQ(Magnified(true), "50 06 05 39 37 ") << "the body, as the grids";
    // The grids' selected row is written again by new rows: the magnifier keeps the History's.
    W->SpeedButtonCls->click();
    PlayAt("Editor Out", "B0 07 64", 2000);
    EXPECT_EQ(Row(1), "pc|3|control change");
    EXPECT_EQ(Magnified(), "[NM 8] A 05 ok      NM info lights - 8 bytes");
    // A grid row chosen by the user takes it back.
    PlayAt("Editor Out", "90 3E 40", 3000);
    W->StringGridInterpreted->selectRow(1);
    EXPECT_EQ(Magnified(), "[pc 3] note on");
    // Again from the History, then the magnifier's arrow.
    ClickRow(1);
    EXPECT_EQ(Magnified(), "[pc 3] note on");
    Settle();
    ClickRow(0);
    EXPECT_EQ(Magnified(), "[NM 8] A 05 ok      NM info lights - 8 bytes");
    QTest::mouseClick(W->Magnifier->SpinButtonUp, Qt::LeftButton);
    EXPECT_EQ(Magnified(), "[pc 3] control change");
}

TEST_F(HistoryTest, CtrlCCopiesTheSelectedRowsAsTabSeparatedText) {
    OpenWithHistory();
    // (Times of one input: the other's count from its own start, to the microsecond.)
    PlayAt("Synth Out", kLights, 0);
    PlayAt("Synth Out", "F0 33 4D 06 05 40 02 01 00 40 F7", 1'500'042);
    TPortGap dropped{TPortGap::Dropped};
    dropped.Count = 12;
    ASSERT_EQ(Backend->InjectGap("Synth Out", dropped, Base + 2'500'000'000), 1);
    PlayAt("Synth Out", "90 3C 40", 3'000'000);
    PlayAt("Editor Out", "B0 07 64", 3'500'000);
    Settle();
    ClickRow(0);
    ClickRow(2, Qt::ShiftModifier);
    QTest::keyClick(H().Table->View, Qt::Key_C, Qt::ControlModifier);
    // A line of the table's column titles, then the rows with their times as the table shows them.
    const std::string header = "No.\ttime (s)\tsrc\tsize\tslt pid chksum   meaning\thex\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              header + "1\t0.000000\tNM\t8\tA 05 ok      NM info lights - 8 bytes\tF0 33 50 06 05 39 37 F7\n"
                       "2\t1.500042\tNM\t11\tB 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64\t"
                       "F0 33 4D 06 05 40 02 01 00 40 F7\n"
                       "3\t2.500000\tNM\t\tgap: dropped 12 events\t\n");
    EXPECT_EQ(H().Table->Model->index(1, THistoryModel::ColTime).data().toString(), "1.500042");
    // Ctrl+click adds a row on its own; Ctrl+A takes them all.
    ClickRow(0);
    ClickRow(3, Qt::ControlModifier);
    QTest::keyClick(H().Table->View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              header + "1\t0.000000\tNM\t8\tA 05 ok      NM info lights - 8 bytes\tF0 33 50 06 05 39 37 F7\n"
                       "4\t3.000000\tNM\t3\tnote on\t90 3C 40\n");
    QTest::keyClick(H().Table->View, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(H().Table->View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().count('\n'), 1 + 5);
}
// An opened capture is a session of its own on the capture's time base: the History asks before it
// drops what it holds, and live events that come meanwhile are kept, marked live.
TEST_F(HistoryTest, AnOpenedCaptureStartsASessionAfterAsking) {
    OpenWithHistory();
    PlayAt("Editor Out", "90 3C 40", 0);
    Settle();
    const QString capture = WriteCapture();
    AnswerNextQuestion(false);
    OpenCaptureFile(capture);
    EXPECT_TRUE(Asked.contains("drops the 1 messages")) << Asked.toStdString();
    EXPECT_EQ(W->History->Store.Count(), 1u) << "No: nothing opened";
    EXPECT_EQ(Row(2), "");

    AnswerNextQuestion(true);
    OpenCaptureFile(capture);
    EXPECT_EQ(Row(2), "NM|8|A 05 ok      NM info lights - 8 bytes") << "the grids show the capture";
    ASSERT_EQ(Model().rowCount(), 5);
    const std::vector<std::string> expected[] = {{"1", "0.000000", "NM", "8"},
                                                 {"2", "1.500042", "pc", "3"},
                                                 {"3", "2.000000", "NM", ""},
                                                 {"4", "2.250000", "pc", "3"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c <= THistoryModel::ColSize; ++c)
            EXPECT_EQ(Cell(r, c), expected[r][c]) << "row " << r << " column " << c;
    EXPECT_EQ(Cell(2, THistoryModel::ColCell), "gap: dropped 12 events");
    EXPECT_TRUE(H().LabelSession->text().startsWith("Capture known.mid, opened 20"))
        << H().LabelSession->text().toStdString();
    // Live meanwhile: kept in the capture's session, marked.
    Play("Editor Out", "B0 07 64");
    Settle();
    ASSERT_EQ(Model().rowCount(), 6);
    EXPECT_EQ(Cell(5, THistoryModel::ColSource), "pc live");
    // Opened again: asked again, as the session holds messages.
    AnswerNextQuestion(true);
    OpenCaptureFile(capture);
    EXPECT_FALSE(Asked.isEmpty());
    EXPECT_EQ(H().LabelCount->text(), "5 rows");
}

// Clear history asks only when the store holds messages the grids no longer show.
TEST_F(HistoryTest, ClearHistoryAsksBeforeDroppingWhatTheGridsNoLongerShow) {
    OpenWithHistory();
    PlayAt("Editor Out", "90 3C 40", 0);
    PlayAt("Editor Out", "B0 07 64", 1000);
    Settle();
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_EQ(W->History->Store.Count(), 0u) << "the grids still show both: no question";
    Settle();
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Row(1), "pc|3|note on") << "the grids stay";

    PlayAt("Editor Out", "90 3D 40", 2000);
    W->SpeedButtonCls->click(); // the grids are cleared, the History keeps
    PlayAt("Editor Out", "90 3E 40", 3000);
    Settle();
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(Asked.contains("It holds 2 messages, 1 of them no longer in the main window's grids"))
        << Asked.toStdString();
    EXPECT_EQ(W->History->Store.Count(), 2u);
    AnswerNextQuestion(true);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_EQ(W->History->Store.Count(), 0u);
    // Numbers start again, and the session's start is taken anew.
    PlayAt("Editor Out", "90 3F 40", 4000);
    Settle();
    EXPECT_EQ(Cell(0, THistoryModel::ColNumber), "1");
    EXPECT_EQ(Cell(0, THistoryModel::ColTime), "0.000000");

    // A message the Filter box hides from the grids is in no grid, though the grids hold as many
    // rows as the History holds messages.
    QTest::mouseClick(W->CheckBoxLedInfo, Qt::LeftButton);
    PlayAt("Synth Out", kLights, 4500);
    Settle();
    ASSERT_EQ(W->History->Store.Count(), 2u);
    ASSERT_GE(W->Rows->RowsHeld(), 2);
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(Asked.contains("It holds 2 messages, 1 of them no longer in the main window's grids"))
        << Asked.toStdString();
    EXPECT_EQ(AskedTitle, QCoreApplication::applicationName()) << "titled as the program";
    EXPECT_EQ(W->History->Store.Count(), 2u);

    // The grids hold more rows than the History messages, but the rows are of the session before
    // and the lights were hidden from the grids: the History's message is in no grid.
    AnswerNextQuestion(true);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    ASSERT_EQ(W->History->Store.Count(), 0u);
    ASSERT_GE(W->Rows->RowsHeld(), 2);
    PlayAt("Synth Out", kLights, 5000);
    Settle();
    ASSERT_EQ(W->History->Store.Count(), 1u);
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(Asked.contains("It holds 1 message, no longer in the main window's grids"))
        << Asked.toStdString();
    EXPECT_EQ(W->History->Store.Count(), 1u);
}

TEST_F(HistoryTest, FindGoesToTheNextAndPreviousMatchWrappingAndJumpsToATime) {
    OpenWithHistory();
    OpenCaptureFile(WriteCapture());
    H().activateWindow();
    QTest::keyClick(&H(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(H().FindBar->isVisible());
    EXPECT_TRUE(H().EditFind->hasFocus());
    QTest::keyClicks(H().EditFind, "pc");
    QTest::keyClick(H().EditFind, Qt::Key_Return);
    EXPECT_EQ(H().Table->Selection.Current, 2u);
    EXPECT_EQ(Magnified(), "[pc 3] note on") << "as if chosen";
    QTest::keyClick(&H(), Qt::Key_F3);
    EXPECT_EQ(H().Table->Selection.Current, 4u);
    QTest::keyClick(&H(), Qt::Key_F3);
    EXPECT_EQ(H().Table->Selection.Current, 2u);
    EXPECT_EQ(H().LabelFind->text(), "wrapped around");
    QTest::keyClick(&H(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(H().Table->Selection.Current, 4u);
    EXPECT_EQ(H().LabelFind->text(), "wrapped around");
    // Within the rows the filter shows, which it leaves as it is.
    QTest::keyClicks(H().EditFilter, "-note");
    QTest::keyClick(H().EditFilter, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return H().LabelCount->text() == "4 of 5"; }, 5000));
    EXPECT_EQ(H().LabelFind->text().toStdString(), "") << "what Find said was of the rows shown before";
    QTest::keyClick(&H(), Qt::Key_F3);
    EXPECT_EQ(H().Table->Selection.Current, 4u) << "the note is hidden: only the control change";
    EXPECT_EQ(H().LabelCount->text(), "4 of 5");
    H().EditFind->clear();
    QTest::keyClicks(H().EditFind, "kind:note-on");
    QTest::keyClick(H().EditFind, Qt::Key_Return);
    EXPECT_EQ(H().LabelFind->text(), "not found");
    // A gap row passes every filter, but Find stops at one only for its own text.
    H().EditFind->clear();
    QTest::keyClicks(H().EditFind, "dropped");
    QTest::keyClick(H().EditFind, Qt::Key_Return);
    EXPECT_EQ(H().Table->Selection.Current, 3u);
    // A bad expression turns the line red and says why.
    H().EditFind->clear();
    QTest::keyClicks(H().EditFind, "slot:");
    QTest::keyClick(H().EditFind, Qt::Key_Return);
    EXPECT_TRUE(H().LabelFind->text().startsWith("column ")) << H().LabelFind->text().toStdString();
    // A time: the first row at or after it.
    H().EditFilter->clear();
    QTest::keyClick(H().EditFilter, Qt::Key_Return);
    Settle();
    // After the last row, the last one, and the line says so; a jump never says that it wrapped
    // (the search for "dropped" above did).
    const struct {
        const char *Time;
        THistoryNumber Row;
        const char *Says;
    } jumps[] = {{"1.5s", 2, ""},   {"1500.043ms", 3, ""}, {"0:02.1", 4, ""},
                 {"9s", 5, "after the last row"}, {"0 s", 1, ""}};
    for (const auto &j : jumps) {
        H().EditFind->clear();
        QTest::keyClicks(H().EditFind, j.Time);
        QTest::keyClick(H().EditFind, Qt::Key_Return);
        EXPECT_EQ(H().Table->Selection.Current, j.Row) << j.Time;
        EXPECT_EQ(H().LabelFind->text().toStdString(), j.Says) << j.Time;
    }
    QTest::keyClick(H().EditFind, Qt::Key_Escape);
    EXPECT_FALSE(H().FindBar->isVisible());
}

class HistoryExportTest : public HistoryTest {
protected:
    // Exports through the dialog as the user does: the format, the rows and the file's name typed.
    void Export(THistoryExportFormat format, const QString &path, bool selected = false) {
        auto *timer = new QTimer(W.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [=] {
            auto *d = dynamic_cast<THistoryExportDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            timer->deleteLater();
            d->ComboFormat->setCurrentIndex(static_cast<int>(format));
            (selected ? d->RadioSelected : d->RadioShown)->click();
            d->EditFile->clear();
            QTest::keyClicks(d->EditFile, path);
            QTest::mouseClick(d->ButtonOk, Qt::LeftButton);
        });
        timer->start();
        QTest::mouseClick(H().ButtonExport, Qt::LeftButton);
    }
    std::vector<TCaptureEvent> ReadCapture(const QString &path) {
        std::vector<TCaptureEvent> events;
        ReadSmfFile(path.toStdString(), 1, [&](TCaptureEvent &&e) { events.push_back(std::move(e)); });
        return events;
    }
};

TEST_F(HistoryExportTest, WritesTextCsvACaptureAndRawBytes) {
    OpenWithHistory();
    const QString capture = WriteCapture();
    OpenCaptureFile(capture);
    const std::string records = "NM A 05 ok      NM info lights - 8 bytes\r\n\r\npc note on\r\n\r\n"
                                "NM gap: dropped 12 events\r\n\r\npc control change\r\n\r\n"
                                "NM B 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64\r\n\r\n";
    Export(THistoryExportFormat::Text, Dir.filePath("rows.txt"));
    EXPECT_EQ(H().LabelNote->text(), "Exported 5 rows to rows.txt") << "said in the status line";
    EXPECT_EQ(H().LabelNote->toolTip(), Dir.filePath("rows.txt"));
    const QByteArray text = ReadAll(Dir.filePath("rows.txt"));
    EXPECT_TRUE(text.startsWith("Korvane history: Capture known.mid, opened 20")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(records.c_str())) << text.toStdString();
    EXPECT_EQ(text.count("\r\n\r\n"), 6) << "the session's line and a record a row";

    Export(THistoryExportFormat::Csv, Dir.filePath("rows")); // the suffix follows the format
    const QByteArray csv = ReadAll(Dir.filePath("rows.csv"));
    const QByteArray header = "number,time (ms since the first message of known.mid, opened " +
                              QByteArray::fromStdString(WallClockText(W->History->Store.WallClockStartUs())) +
                              "),source,size,slot,pid,checksum,meaning,hex\r\n";
    EXPECT_EQ(csv.toStdString(),
              (header + "1,0.000,NM,8,A,05,ok,NM info lights - 8 bytes,F0 33 50 06 05 39 37 F7\r\n"
                        "2,1500.042,pc,3,,,,note on,90 3C 40\r\n"
                        "3,2000.000,NM,,,,,gap: dropped 12 events,\r\n"
                        "4,2250.000,pc,3,,,,control change,B0 07 64\r\n"
                        "5,2500.000,NM,11,B,05,-,\"Param change (sect=morph,mod=#1,parm=#0) to #64\","
                        "F0 33 4D 06 05 40 02 01 00 40 F7\r\n")
                  .toStdString());

    // A capture opens again with its sources, times and gaps.
    Export(THistoryExportFormat::Capture, Dir.filePath("again.mid"));
    const std::vector<TCaptureEvent> original = ReadCapture(capture),
                                     again = ReadCapture(Dir.filePath("again.mid"));
    ASSERT_EQ(again.size(), original.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].SourceIndex, original[i].SourceIndex) << i;
        EXPECT_EQ(again[i].TimeUs, original[i].TimeUs) << i;
        EXPECT_EQ(again[i].Event.GapKind, original[i].Event.GapKind) << i;
        EXPECT_EQ(again[i].Event.SysexBytes, original[i].Event.SysexBytes) << i;
        EXPECT_EQ(again[i].Event.StatusByte, original[i].Event.StatusByte) << i;
    }
    EXPECT_TRUE(ReadAll(Dir.filePath("again.mid")).contains("Korvane history: Capture known.mid, opened 20"));

    Export(THistoryExportFormat::RawBytes, Dir.filePath("bytes.syx"));
    EXPECT_EQ(ReadAll(Dir.filePath("bytes.syx")).toHex(' ').toUpper().toStdString(),
              std::string(kLights) + " 90 3C 40 B0 07 64 " + kParam);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(HistoryExportTest, TheSelectedRowsOfTheFilter) {
    OpenWithHistory();
    OpenCaptureFile(WriteCapture());
    QTest::keyClicks(H().EditFilter, "nm");
    QTest::keyClick(H().EditFilter, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return H().LabelCount->text() == "3 of 5"; }, 5000));
    Settle();
    ClickRow(1);
    ClickRow(2, Qt::ShiftModifier); // the gap and the parameter change
    Export(THistoryExportFormat::Text, Dir.filePath("picked.txt"), true);
    const QByteArray text = ReadAll(Dir.filePath("picked.txt"));
    EXPECT_TRUE(text.endsWith("\r\n\r\nNM gap: dropped 12 events\r\n\r\n"
                              "NM B 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64\r\n\r\n"))
        << text.toStdString();
    EXPECT_EQ(text.count("\r\n\r\n"), 3);
    // Every row the filter shows.
    Export(THistoryExportFormat::Text, Dir.filePath("shown.txt"));
    EXPECT_EQ(ReadAll(Dir.filePath("shown.txt")).count("\r\n\r\nNM "), 3);
}

TEST_F(HistoryExportTest, RefusesTheCaptureBeingRecordedAsksBeforeReplacingAndReportsWriteErrors) {
    OpenWithHistory();
    PlayAt("Editor Out", "90 3C 40", 0);
    const QString recording = Dir.filePath("take.mid");
    W->AskCaptureFileName = [&](const QString &) { return recording; };
    W->RecordCapture1->trigger();
    ASSERT_TRUE(W->Recorder->Recording());
    Settle();
    for (THistoryExportFormat format : {THistoryExportFormat::Capture, THistoryExportFormat::Text}) {
        Errors.clear();
        Export(format, recording);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains("it is the capture being recorded")) << Errors[0].toStdString();
    }
    EXPECT_TRUE(W->Recorder->Recording());
    W->RecordCapture1->trigger();
    EXPECT_EQ(ReadCapture(recording).size(), 0u) << "recorded after the note: nothing, and intact";

    // An existing file is replaced only when the user agrees.
    const QString old = Dir.filePath("old.txt");
    WriteAll(old, "keep me");
    AnswerNextQuestion(true);
    Export(THistoryExportFormat::Text, old);
    EXPECT_TRUE(Asked.contains("\"old.txt\" exists already")) << Asked.toStdString();
    EXPECT_TRUE(ReadAll(old).endsWith("pc note on\r\n\r\n"));

    // A folder that is not there.
    for (THistoryExportFormat format : {THistoryExportFormat::Csv, THistoryExportFormat::Capture}) {
        Errors.clear();
        const QString path = Dir.filePath("gone/rows." + ExportSuffix(format));
        Export(format, path);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].startsWith("Cannot export to \"" + path + "\": ")) << Errors[0].toStdString();
    }
}
// No, the default answer to replacing a file, keeps it and goes back to the dialog with the name
// selected: typing a new one exports there.
TEST_F(HistoryExportTest, NoToReplacingReturnsToTheDialogWithTheNameSelected) {
    OpenWithHistory();
    OpenCaptureFile(WriteCapture());
    const QString old = Dir.filePath("old.txt");
    WriteAll(old, "keep me");
    QString asked, selected, shownAgain;
    bool noByDefault = false;
    int step = 0;
    auto *timer = new QTimer(W.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *d = dynamic_cast<THistoryExportDialog *>(modal);
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (step == 0 && d) {
            d->EditFile->clear();
            QTest::keyClicks(d->EditFile, old);
            QTest::mouseClick(d->ButtonOk, Qt::LeftButton);
            step = 1;
        } else if (step == 1 && box) {
            asked = box->text();
            noByDefault = box->defaultButton() == box->button(QMessageBox::No);
            step = 2;
            QTest::keyClick(box, Qt::Key_Return); // the default answer
        } else if (step == 2 && d) {
            shownAgain = d->EditFile->text();
            selected = d->EditFile->selectedText();
            QTest::keyClicks(d->EditFile, "new"); // over the selected name
            QTest::mouseClick(d->ButtonOk, Qt::LeftButton);
            step = 3;
            timer->deleteLater();
        }
    });
    timer->start();
    const QPointer<QTimer> running = timer;
    QTest::mouseClick(H().ButtonExport, Qt::LeftButton);
    delete running; // when a step did not come
    EXPECT_EQ(step, 3);
    EXPECT_TRUE(asked.contains("\"old.txt\" exists already. Replace it?")) << asked.toStdString();
    EXPECT_TRUE(noByDefault);
    EXPECT_EQ(shownAgain, old);
    EXPECT_EQ(selected, "old");
    EXPECT_EQ(ReadAll(old), "keep me");
    EXPECT_TRUE(ReadAll(Dir.filePath("new.txt"))
                    .endsWith("pc control change\r\n\r\n"
                              "NM B 05 -       Param change (sect=morph,mod=#1,"
                              "parm=#0) to #64\r\n\r\n"));
    EXPECT_EQ(H().LabelNote->text(), "Exported 5 rows to new.txt");
}

// The name the dialog proposes: after the session's start, or the capture's name, in the folder
// exported to last (kept for the next start), else Documents or home; in the last format.
TEST_F(HistoryExportTest, ProposesANameAfterTheSessionInTheFolderLastExportedTo) {
    QTemporaryDir home;
    const ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
    OpenWithHistory();
    const auto proposed = [this] {
        QString name;
        auto *timer = new QTimer(W.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [&name, timer] {
            if (auto *d = dynamic_cast<THistoryExportDialog *>(QApplication::activeModalWidget())) {
                name = d->EditFile->text();
                d->reject();
                timer->deleteLater();
            }
        });
        timer->start();
        const QPointer<QTimer> running = timer;
        QTest::mouseClick(H().ButtonExport, Qt::LeftButton);
        delete running; // when no dialog came
        return name;
    };
    EXPECT_EQ(proposed(), home.filePath("history.txt")) << "no message yet";
    PlayAt("Editor Out", "90 3C 40", 0);
    Settle();
    const QString started = QDateTime::fromMSecsSinceEpoch(W->History->Store.WallClockStartUs() / 1000)
                                .toString("yyyy-MM-dd-HHmmss");
    EXPECT_EQ(proposed(), home.filePath("history-" + started + ".txt"));

    ASSERT_TRUE(QDir(Dir.path()).mkdir("out"));
    Export(THistoryExportFormat::Csv, Dir.filePath("out/mine.csv"));
    AnswerNextQuestion(true); // the History holds the note
    OpenCaptureFile(WriteCapture());
    EXPECT_EQ(proposed(), Dir.filePath("out/known-history.csv"));
    W->close();
    Open();
    EXPECT_EQ(H().ExportFolder, Dir.filePath("out")) << "kept in the settings";
    QDir(Dir.filePath("out")).removeRecursively();
    EXPECT_EQ(proposed(), home.filePath("history.txt")) << "a folder that is gone: home again";
}

// Clear history says whether what it drops can be had again: a capture's messages open again from
// their file, live ones cannot be brought back (but for those in a capture being recorded).
TEST_F(HistoryTest, ClearHistorySaysWhetherTheMessagesCanBeOpenedAgain) {
    OpenWithHistory();
    const QString capture = WriteCapture();
    OpenCaptureFile(capture);
    W->SpeedButtonCls->click(); // the grids no longer show them
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(Asked.contains("It holds the 5 messages of the capture \"known.mid\": they can be opened "
                               "again from that file"))
        << Asked.toStdString();
    EXPECT_FALSE(Asked.contains("brought back")) << Asked.toStdString();
    PlayAt("Editor Out", "90 3C 40", 0); // live, while the capture is the session
    Settle();
    W->SpeedButtonCls->click();
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(Asked.contains("It holds the 5 messages of the capture \"known.mid\""));
    EXPECT_TRUE(Asked.contains("The 1 message taken live meanwhile cannot be brought back."))
        << Asked.toStdString();
    QFile::remove(capture);
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(Asked.contains("cannot be brought back. Their capture \"known.mid\" is no longer there."))
        << Asked.toStdString();

    // A live session while recording: the recording keeps them.
    AnswerNextQuestion(true);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    W->AskCaptureFileName = [this](const QString &) { return Dir.filePath("take.mid"); };
    W->RecordCapture1->trigger();
    PlayAt("Editor Out", "90 3D 40", 1000);
    Settle();
    W->SpeedButtonCls->click();
    AnswerNextQuestion(false);
    QTest::mouseClick(H().ButtonClear, Qt::LeftButton);
    EXPECT_TRUE(
        Asked.contains("It holds 1 message, no longer in the main window's grids: it cannot be brought "
                       "back. Those taken since recording began are also in the capture being "
                       "recorded, \"take.mid\"."))
        << Asked.toStdString();
    W->RecordCapture1->trigger();
}
} // namespace
