// SPDX-License-Identifier: GPL-3.0-or-later
// The main window for keyboard users and on small screens: Tab leaves the grids, the window has a
// minimum size at which the top strip fits without overlaps, and sheet pages scroll.

#include "AppSupport.h"
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "HistoryTable.h"
#include "Indicator.h"
#include "MagnifierPage.h"
#include "MidiInput.h"
#include "MonitorFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>

namespace {

class WindowLayoutTest : public MonitorTest {
protected:
    void ShowActive() {
        W->show();
        W->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    }
    // Presses a key where the user's key goes: to the widget that has the focus.
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    // The widgets of the top strip that must neither overlap nor leave the strip.
    QList<QWidget *> StripParts() const {
        QList<QWidget *> parts = {
            W->SpeedButtonStartStop, W->SpeedButtonLogging, W->SpeedButtonCls, W->SpeedButtonToggleViews,
            W->IndicatorPc,          W->IndicatorNm,        W->LabelPc,        W->LabelNm,
            W->LabelPcLost,          W->LabelNmLost,        W->GroupBoxFilter};
        parts.removeIf([](QWidget *w) { return !w->isVisible(); });
        return parts;
    }
    // Nothing of the strip overlaps, leaves the strip, or is cut off inside its own label.
    void ExpectStripFits(const char *when) {
        QCoreApplication::processEvents();
        const QList<QWidget *> parts = StripParts();
        const QRect strip = W->GroupBoxFilter->parentWidget()->rect();
        for (QWidget *a : parts) {
            const std::string name = a->objectName().toStdString() + " " + when;
            EXPECT_TRUE(strip.contains(a->geometry())) << name;
            if (auto *label = qobject_cast<QLabel *>(a)) {
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
            }
            for (QWidget *b : parts)
                if (a != b) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << name << " overlaps " << b->objectName().toStdString();
                }
        }
    }
};

TEST_F(WindowLayoutTest, TabMovesBetweenControlsAndArrowsMoveTheRow) {
    Open();
    ShowActive();
    StartCapture();
    for (int i = 0; i < 5; ++i)
        Play("Editor Out", "90 3C 40");
    ShowPage(TFormMain::PageInterpreted);
    QTableView *grid = W->StringGridInterpreted;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 1)).center());
    ASSERT_EQ(QApplication::focusWidget(), grid);
    const int row = W->Rows->SelectedRow;

    // Tab leaves the grid at once, without moving the row, and goes on to the filter boxes.
    Press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_EQ(W->Rows->SelectedRow, row);
    int presses = 0;
    while (QApplication::focusWidget() != W->CheckBoxIam && presses++ < 20)
        Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), W->CheckBoxIam);
    // Shift+Tab walks back to the grid; the row has not moved.
    presses = 0;
    while (QApplication::focusWidget() != grid && presses++ < 20)
        Press(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(W->Rows->SelectedRow, row);
    // The arrow keys still move the row.
    Press(Qt::Key_Down);
    EXPECT_EQ(W->Rows->SelectedRow, row + 1);
    Press(Qt::Key_Up);
    EXPECT_EQ(W->Rows->SelectedRow, row);
}

// Every control the user can act on is reached with Tab on each page, the buttons too; the
// sheets' disabled controls are not.
TEST_F(WindowLayoutTest, TabReachesEveryControlTheUserCanActOn) {
    Open();
    ShowActive();
    const QList<QWidget *> strip = {W->SpeedButtonStartStop, W->SpeedButtonLogging, W->SpeedButtonCls,
                                    W->SpeedButtonToggleViews, W->CheckBoxIam, W->CheckBoxParam,
                                    W->CheckBoxLedInfo, W->SpeedButtonSlots[0], W->SpeedButtonSlots[3]};
    TMagnifierPage *mag = W->Magnifier;
    TFramePatchSettings *slotA = W->FramePatchSettings[0];
    const struct {
        int Page;
        QList<QWidget *> Controls;
    } pages[] = {
        {TFormMain::PageInterpreted, {W->StringGridInterpreted}},
        {TFormMain::PageMagnifier,
         {mag->SpinButtonUp, mag->SpinButtonDown, mag->SpeedButtonCopyEditToNotePad,
          mag->SpeedButtonCopyMemoToNotePad, mag->MemoNotepad, mag->SpeedButtonSaveNotepad,
          mag->BitBtnCopyMagToNotePad}},
        {TFormMain::PageSlotA,
         {slotA->SpeedButtonRed, slotA->SpeedButtonWhite, slotA->CheckBoxDividerAuto}},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.Page);
        ShowPage(page.Page);
        QSet<QWidget *> reached;
        QWidget *first = QApplication::focusWidget();
        ASSERT_NE(first, nullptr);
        for (int presses = 0; presses < 100; ++presses) {
            Press(Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (now == first)
                break;
            reached.insert(now);
        }
        reached.insert(first);
        for (QWidget *w : strip + page.Controls)
            EXPECT_TRUE(reached.contains(w)) << w->objectName().toStdString() << " is never reached";
        for (QWidget *w : reached)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    // A button reached with Tab acts on Space.
    StartCapture();
    Play("Editor Out", "90 3C 40");
    ShowPage(TFormMain::PageInterpreted);
    W->SpeedButtonCls->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(W->SpeedButtonCls->hasFocus());
    Press(Qt::Key_Space);
    EXPECT_EQ(Row(1), "");
}

TEST_F(WindowLayoutTest, SmallWindowsStopAtAMinimumWhereTheTopStripFits) {
    Open();
    W->SideNm->TimerInputCheck->setInterval(20);
    W->SidePc->TimerInputCheck->setInterval(20);
    ShowActive();
    StartCapture();
    const QSize minimum = W->minimumSize();
    EXPECT_GT(minimum.width(), 0);
    EXPECT_LE(minimum.width(), 628);
    EXPECT_GT(minimum.height(), 0);
    EXPECT_LE(minimum.height(), 429);
    W->resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(W->size(), minimum);

    // Both inputs gone and an overflow: the longest states the lamps can show.
    // Sysex pieces of 4 KB before the window takes any: 76 more than the queue's bound holds.
    std::vector<std::uint8_t> piece(TMidiInput::SysexBufferSize, 0x11);
    piece.front() = 0xF0;
    piece.back() = 0xF7;
    const std::size_t fits =
        TMidiInput::QueueLimitBytes / TMidiInput::QueuedBytesOf(TMyMidiEvent::Sysex(piece));
    for (std::size_t i = 0; i < fits + 76; ++i)
        Backend->Inject("Synth Out", piece);
    QCoreApplication::processEvents();
    Backend->Vanish("Synth Out");
    Backend->Vanish("Editor Out");
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->LabelPc->toolTip().contains("is not available"); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->LabelNm->toolTip().contains("is not available"); }, 3000));
    ASSERT_TRUE(W->LabelNmLost->isVisible());
    EXPECT_TRUE(W->LabelNmLost->toolTip().contains("76 events"));
    for (int width : {minimum.width(), 600, 628, 640}) {
        W->resize(std::max(width, minimum.width()), minimum.height());
        ExpectStripFits(QString("at %1").arg(W->width()).toStdString().c_str());
    }
    W->resize(minimum);
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    W->grab().save(QStringLiteral(SCREENSHOT_DIR "/main-minimum.png"));
}

TEST_F(WindowLayoutTest, SheetPagesScrollAtTheMinimumSize) {
    Open();
    ShowActive();
    W->resize(W->minimumSize());
    const struct {
        int Page;
        QWidget *Far;
    } cases[] = {{TFormMain::PageSynth, W->FrameSynthSettings->GroupBoxMidiVelScale},
                 {TFormMain::PageSlotC, W->FramePatchSettings[2]->CheckBoxDividerAuto}};
    for (const auto &c : cases) {
        ShowPage(c.Page);
        auto *page = qobject_cast<QScrollArea *>(W->PageControlMain->widget(c.Page));
        ASSERT_NE(page, nullptr) << c.Page;
        for (QScrollBar *bar : {page->horizontalScrollBar(), page->verticalScrollBar()})
            if (bar->isVisible())
                QTest::keyClick(bar, Qt::Key_End);
        const QRect shown(c.Far->mapTo(page->viewport(), QPoint(0, 0)), c.Far->size());
        EXPECT_TRUE(page->viewport()->rect().contains(shown)) << c.Far->objectName().toStdString();
    }
}

} // namespace

namespace {

// Rows are 14 pixels with a 1-pixel line below each, the header row is a row like the others, and
// the channel filter's caption stands below the Filter box's frame line, not on it.
TEST_F(WindowLayoutTest, GridRowsHaveTheirLineAndTheChannelCaptionIsClearOfTheFilterFrame) {
    Open();
    ShowActive();
    ShowPage(TFormMain::PageInterpreted);
    for (QTableView *grid : {W->StringGridRaw, W->StringGridInterpreted}) {
        ShowPage(grid == W->StringGridRaw ? TFormMain::PageRaw : TFormMain::PageInterpreted);
        const std::string name = grid->objectName().toStdString();
        const QRect r1 = grid->visualRect(grid->model()->index(0, 1));
        const QRect r2 = grid->visualRect(grid->model()->index(1, 1));
        EXPECT_EQ(r2.top() - r1.top(), 15) << name;
        EXPECT_EQ(grid->horizontalHeader()->height(), 15) << name;
        // Letters fit a row whole: the font's ascent and descent above the row's line.
        const QFontMetrics text(grid->font());
        EXPECT_LE(text.ascent() + text.descent(), r2.top() - r1.top() - 1) << name;
    }
    const QTableView *history = W->HistoryWindow->Table->View;
    const QFontMetrics text(history->font());
    EXPECT_LE(text.ascent() + text.descent(), history->verticalHeader()->defaultSectionSize() - 1);
    // The Filter box's caption, with its frame line through the middle, takes a line of text at
    // the top; the channel group begins below it.
    QGroupBox *filter = W->GroupBoxFilter;
    EXPECT_GE(W->GroupBox1->y(), filter->fontMetrics().height()) << W->GroupBox1->y();
    EXPECT_LE(W->GroupBox1->geometry().bottom(), filter->height() - 2);
    for (QToolButton *b : W->SpeedButtonSlots)
        EXPECT_TRUE(W->GroupBox1->rect().contains(b->geometry())) << b->objectName().toStdString();
}

// A font too tall for the rows is made smaller until it fits, and no smaller than it must.
TEST(GridFont, ATallFontIsMadeSmallerToFitTheRow) {
    QFont points = MonospacedFont(), pixels = MonospacedFont();
    pixels.setPixelSize(30);
    const struct {
        QFont Font;
        int Pixels;
    } cases[] = {{points, kGridTextHeight}, {points, 10}, {pixels, kGridTextHeight}, {pixels, 9}};
    for (const auto &c : cases) {
        const QFont fitted = FitFontToHeight(c.Font, c.Pixels);
        const QFontMetrics m(fitted);
        EXPECT_LE(m.ascent() + m.descent(), c.Pixels) << c.Pixels;
        EXPECT_GE(m.ascent() + m.descent(), c.Pixels - 3) << c.Pixels;
        EXPECT_EQ(fitted.family(), c.Font.family());
    }
    const QFontMetrics tall(pixels);
    ASSERT_GT(tall.ascent() + tall.descent(), kGridTextHeight) << "the case needs a font that does not fit";
}

} // namespace
