// SPDX-License-Identifier: GPL-3.0-or-later
// The magnifier follows the selected row; the notepad collects and saves.

#include "MagnifierPage.h"
#include "MainWindowLayout.h"
#include "MonitorFixture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>

#include <cstdio>

namespace {

class MagnifierTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        Open();
        W->resize(700, 500);
        W->show();
        StartCapture();
    }
    // What the magnifier shows, looked at on its page as a user does; back to the page before.
    std::string Look(const std::function<QString()> &read) {
        const int before = W->PageControlMain->currentIndex();
        ShowPage(TFormMain::PageMagnifier);
        const std::string text = read().toStdString();
        ShowPage(before);
        return text;
    }
    // A sysex of 300 body bytes: its hex text is several lines long at any window width.
    void PlayLongSysex() {
        std::string message = "F0 33 14";
        for (int i = 0; i < 300; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02X", i % 128);
            message += byte;
        }
        Play("Synth Out", message + " F7");
    }
    // Resizes the window as the user does and lets the layout settle.
    void ResizeTo(QSize size) {
        W->resize(size);
        QCoreApplication::processEvents();
        ASSERT_EQ(W->size(), size);
    }
    std::string Edit() {
        return Look([this] { return W->Magnifier->EditMagInterpreted->text(); });
    }
    std::string Memo() {
        return Look([this] { return W->Magnifier->MemoMagnifier->toPlainText(); });
    }
};

TEST_F(MagnifierTest, FollowsTheRowBeingWrittenIntoTheSelection) {
    EXPECT_EQ(Edit(), "[ ] ");
    EXPECT_EQ(Memo(), "");
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Edit(), "[pc 3] note on");
    EXPECT_EQ(Memo(), "");
    Play("Synth Out", "F0 33 50 06 05 39 37 F7"); // row 2: not selected
    EXPECT_EQ(Edit(), "[pc 3] note on");
    W->StringGridInterpreted->selectRow(1);
    EXPECT_EQ(W->Rows->SelectedRow, 2);
    EXPECT_EQ(Edit(), "[NM 8] A 05 ok      NM info lights - 8 bytes");
    EXPECT_EQ(Memo(), "50 06 05 39 37 ");
    EXPECT_EQ(W->StringGridRaw->selectionModel()->selectedRows().value(0).row(), 1) << "both grids";
    W->SpeedButtonCls->click();
    EXPECT_EQ(W->Rows->SelectedRow, 1);
    EXPECT_EQ(Edit(), "[ ] ");
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Edit(), "[pc 3] note on");
}

// Every line of the hex text starts with a whole byte and ends under the ruler.
TEST_F(MagnifierTest, LongHexBreaksBetweenBytesUnderTheRuler) {
    PlayLongSysex();
    ShowPage(TFormMain::PageMagnifier);
    QWidget *page = W->PageControlMain->currentWidget();
    for (int width : {700, 713, 761, 998}) {
        W->resize(width, 500);
        QCoreApplication::processEvents();
        const QString hex = W->Magnifier->MemoMagnifier->toPlainText();
        ASSERT_EQ(hex.size(), 301 * 3);
        EXPECT_EQ(W->Magnifier->MemoMagnifier->viewport()->mapTo(page, QPoint(0, 0)).x(),
                  W->Magnifier->PanelRuler2->mapTo(page, QPoint(0, 0)).x());
        const QTextLayout *layout = W->Magnifier->MemoMagnifier->document()->firstBlock().layout();
        ASSERT_GT(layout->lineCount(), 1) << width;
        const QFontMetrics metrics(W->Magnifier->MemoMagnifier->font());
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QString text = hex.mid(line.textStart(), line.textLength());
            EXPECT_EQ(line.textStart() % 3, 0)
                << "width " << width << ", line " << i << ": " << text.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(text.trimmed()), W->Magnifier->PanelRuler2->width())
                << "width " << width << ", line " << i;
        }
    }
    W->resize(760, 520);
    QCoreApplication::processEvents();
    if (qEnvironmentVariableIsSet("KORVANE_SHOTS"))
        W->grab().save(qEnvironmentVariable("KORVANE_SHOTS") + "/magnifier-long.png");
}

// The window sizes the page is looked at: the minimum, the designed size, sizes in between, large.
const QSize kPageSizes[] = {{580, 380}, {628, 429}, {661, 450}, {700, 500},
                            {713, 500}, {761, 520}, {998, 600}, {1400, 900}};

QRect OnPage(const QWidget *w, const QWidget *page) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

// Each ruler shows whole entries only, the last of them completely left of its "C" button, and
// as many as the hex text's first line has bytes; what is drawn is read from the ruler's pixels.
TEST_F(MagnifierTest, RulersEndOnAWholeEntryLeftOfTheirCopyButton) {
    PlayLongSysex();
    ShowPage(TFormMain::PageMagnifier);
    TMagnifierPage *mag = W->Magnifier;
    QWidget *page = W->PageControlMain->currentWidget();
    const struct {
        QLabel *Ruler;
        QToolButton *Copy;
    } rulers[] = {{mag->PanelRuler2, mag->SpeedButtonCopyEditToNotePad},
                  {mag->PanelRuler1, mag->SpeedButtonCopyMemoToNotePad}};
    for (const QSize size : kPageSizes) {
        ResizeTo(size);
        const QTextLayout *memoLayout = mag->MemoMagnifier->document()->firstBlock().layout();
        ASSERT_GT(memoLayout->lineCount(), 1);
        const int memoBytes = memoLayout->lineAt(0).textLength() / 3;
        for (const auto &r : rulers) {
            const std::string where = r.Ruler->objectName().toStdString() + " at " +
                                      std::to_string(size.width()) + "x" + std::to_string(size.height());
            ASSERT_EQ(r.Ruler->text(), MakeRuler()) << where << ": the label keeps the whole ruler";
            const QRect ruler = OnPage(r.Ruler, page), copy = OnPage(r.Copy, page);
            ASSERT_TRUE(r.Copy->isVisible()) << where;
            // Where each entry's digits end (its blank does not show) in the ruler's font.
            const QFontMetricsF metrics(r.Ruler->font());
            const QString text = r.Ruler->text();
            const qreal room =
                std::min<qreal>(r.Ruler->contentsRect().right() + 1, copy.left() - ruler.left());
            int whole = 0;
            qreal lastStart = 0, lastEnd = 0;
            for (int blank = text.indexOf(' '); blank > 0; blank = text.indexOf(' ', blank + 1)) {
                const qreal end = metrics.horizontalAdvance(text.left(blank));
                if (end > room)
                    break;
                ++whole;
                lastStart = metrics.horizontalAdvance(text.left(blank - 1));
                lastEnd = end;
            }
            ASSERT_GT(whole, 10) << where;
            EXPECT_EQ(whole, memoBytes) << where << ": the ruler numbers the bytes of the first hex line";
            // The rightmost inked column of the ruler as drawn.
            const QImage image = r.Ruler->grab().toImage();
            const QRgb background = image.pixel(0, 0);
            int ink = -1;
            for (int x = image.width() - 1; x >= 0 && ink < 0; --x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixel(x, y) != background) {
                        ink = x;
                        break;
                    }
            EXPECT_GE(ink, lastStart) << where << ": the last whole entry (" << whole << ") is drawn";
            EXPECT_LE(ink, lastEnd) << where << ": nothing after the last whole entry ends at " << lastEnd;
            EXPECT_LT(ruler.left() + ink, copy.left()) << where;
        }
    }
}

// The up and down arrows stand beside the interpreted line, no taller than it, and clear of the
// ruler row below with its "C" button: the three buttons must not read as one column.
TEST_F(MagnifierTest, ArrowsStayInTheRowOfTheInterpretedLine) {
    ShowPage(TFormMain::PageMagnifier);
    TMagnifierPage *mag = W->Magnifier;
    QWidget *page = W->PageControlMain->currentWidget();
    for (const QSize size : {W->minimumSize(), QSize(628, 429), QSize(1400, 900)}) {
        ResizeTo(size);
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        const QRect row = OnPage(mag->PanelMagInterpreted, page),
                    edit = OnPage(mag->EditMagInterpreted, page);
        const QRect ruler = OnPage(mag->PanelRuler2, page),
                    copy = OnPage(mag->SpeedButtonCopyEditToNotePad, page);
        EXPECT_TRUE(row.contains(edit)) << where;
        for (const QToolButton *arrow : {mag->SpinButtonUp, mag->SpinButtonDown}) {
            const QRect a = OnPage(arrow, page);
            const std::string which = where + (arrow == mag->SpinButtonUp ? " up" : " down");
            ASSERT_TRUE(arrow->isVisible()) << which;
            EXPECT_TRUE(row.contains(a)) << which;
            EXPECT_GE(a.top(), edit.top()) << which;
            EXPECT_LE(a.bottom(), edit.bottom()) << which << ": the arrow reaches below the interpreted line";
            EXPECT_GE(a.left(), edit.right()) << which;
            EXPECT_FALSE(a.intersects(ruler)) << which;
            EXPECT_LT(a.bottom() + 1, copy.top()) << which << ": the arrow touches the \"C\" below it";
        }
        EXPECT_FALSE(OnPage(mag->SpinButtonUp, page).intersects(OnPage(mag->SpinButtonDown, page))) << where;
    }
}

TEST_F(MagnifierTest, UpAndDownWrapAndBringTheRowIntoView) {
    const int last = W->RawModel->GridRowCount() - 1;
    ASSERT_GT(last, 20) << "the ring holds several screens";
    W->Magnifier->SpinButtonUp->click();
    EXPECT_EQ(W->Rows->SelectedRow, last);
    // The page shown is "Interpreted"; the raw grid follows when it is shown.
    QTableView *grid = W->StringGridInterpreted;
    QCoreApplication::processEvents();
    const QRect row = grid->visualRect(W->InterpretedModel->index(last - 1, 0));
    EXPECT_TRUE(grid->viewport()->rect().contains(row)) << "the last row is in view";
    EXPECT_GT(grid->verticalScrollBar()->value(), 0);
    W->PageControlMain->setCurrentIndex(TFormMain::PageRaw);
    QCoreApplication::processEvents();
    EXPECT_EQ(W->StringGridRaw->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
    W->Magnifier->SpinButtonDown->click();
    EXPECT_EQ(W->Rows->SelectedRow, 1);
    EXPECT_EQ(W->StringGridRaw->verticalScrollBar()->value(), 0);
}

// Each copy goes in at the notepad's caret, or in place of its selection, as whole lines: a text
// that does not end in a line break gets one. "Copy mag. to notepad" copies the selected part of
// the magnifier, or with nothing selected its line and its hex, each on a line of its own.
TEST_F(MagnifierTest, CopiesGoIntoTheNotepadAsLinesAtTheCaret) {
    Play("Synth Out", "F0 33 50 06 05 39 37 F7");
    ShowPage(TFormMain::PageMagnifier);
    TMagnifierPage *mag = W->Magnifier;
    const QString line = "[NM 8] A 05 ok      NM info lights - 8 bytes";
    mag->MemoNotepad->setPlainText("<>");
    QTextCursor c = mag->MemoNotepad->textCursor();
    c.setPosition(1);
    mag->MemoNotepad->setTextCursor(c);
    QTest::mouseClick(mag->BitBtnCopyMagToNotePad, Qt::LeftButton); // nothing selected: line and hex
    EXPECT_EQ(mag->MemoNotepad->toPlainText(), "<" + line + "\n50 06 05 39 37 \n>");
    QTest::mouseClick(mag->SpeedButtonCopyMemoToNotePad, Qt::LeftButton);
    EXPECT_EQ(mag->MemoNotepad->toPlainText(), "<" + line + "\n50 06 05 39 37 \n50 06 05 39 37 \n>");
    mag->MemoNotepad->selectAll();
    QTest::mouseClick(mag->SpeedButtonCopyEditToNotePad, Qt::LeftButton);
    EXPECT_EQ(mag->MemoNotepad->toPlainText(), line + "\n");
    QTextCursor m = mag->MemoMagnifier->textCursor();
    m.setPosition(0);
    m.setPosition(5, QTextCursor::KeepAnchor);
    mag->MemoMagnifier->setTextCursor(m);
    QTest::mouseClick(mag->BitBtnCopyMagToNotePad, Qt::LeftButton);
    EXPECT_EQ(mag->MemoNotepad->toPlainText(), line + "\n50 06\n");

    // A note-on has no hex: its line alone.
    Play("Editor Out", "90 3C 40");
    W->SelectNextRow();
    mag->MemoNotepad->clear();
    QTest::mouseClick(mag->BitBtnCopyMagToNotePad, Qt::LeftButton);
    EXPECT_EQ(mag->MemoNotepad->toPlainText(), "[pc 3] note on\n");
}

TEST_F(MagnifierTest, SaveNotepadWritesCrLfLinesOrReports) {
    W->Magnifier->MemoNotepad->setPlainText("first\nsecond");
    const QString name = Dir.filePath("notes.txt");
    WriteAll(name, "replaced without a question");
    W->Magnifier->AskNotepadFileName = [&] { return name; };
    W->Magnifier->SpeedButtonSaveNotepad->click();
    EXPECT_EQ(ReadAll(name), "first\r\nsecond\r\n");
    W->Magnifier->AskNotepadFileName = [&] { return Dir.filePath("missing/notes.txt"); };
    W->Magnifier->SpeedButtonSaveNotepad->click();
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_EQ(W->Magnifier->MemoNotepad->toPlainText(), "first\nsecond");
    W->Magnifier->AskNotepadFileName = [] { return QString(); };
    W->Magnifier->SpeedButtonSaveNotepad->click(); // cancelled
    EXPECT_EQ(Errors.size(), 1);
}

} // namespace
