// SPDX-License-Identifier: GPL-3.0-or-later
// The magnifier follows the selected row; the notepad collects and saves.

#include "MonitorFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <functional>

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
    std::string Edit() { return Look([this] { return W->Magnifier->EditMagInterpreted->text(); }); }
    std::string Memo() { return Look([this] { return W->Magnifier->MemoMagnifier->toPlainText(); }); }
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
    EXPECT_EQ(W->SelectedRow, 2);
    EXPECT_EQ(Edit(), "[NM 8] A 05 ok      NM info lights - 8 bytes");
    EXPECT_EQ(Memo(), "50 06 05 39 37 ");
    EXPECT_EQ(W->StringGridRaw->selectionModel()->selectedRows().value(0).row(), 1) << "both grids";
    W->SpeedButtonCls->click();
    EXPECT_EQ(W->SelectedRow, 1);
    EXPECT_EQ(Edit(), "[ ] ");
    Play("Editor Out", "90 3C 40");
    EXPECT_EQ(Edit(), "[pc 3] note on");
}

// Every line of the hex text starts with a whole byte and ends under the ruler.
TEST_F(MagnifierTest, LongHexBreaksBetweenBytesUnderTheRuler) {
    std::string message = "F0 33 14";
    for (int i = 0; i < 300; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", i % 128);
        message += byte;
    }
    Play("Synth Out", message + " F7");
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

TEST_F(MagnifierTest, UpAndDownWrapAndBringTheRowIntoView) {
    const int last = W->RawModel->GridRowCount() - 1;
    ASSERT_GT(last, 20) << "the ring holds several screens";
    W->Magnifier->SpinButtonUp->click();
    EXPECT_EQ(W->SelectedRow, last);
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
    EXPECT_EQ(W->SelectedRow, 1);
    EXPECT_EQ(W->StringGridRaw->verticalScrollBar()->value(), 0);
}

TEST_F(MagnifierTest, CopiesGoIntoTheNotepadAtTheCaret) {
    Play("Synth Out", "F0 33 50 06 05 39 37 F7");
    W->SelectPreviousRow();
    W->SelectNextRow(); // back on row 1
    W->Magnifier->MemoNotepad->setPlainText("<>");
    QTextCursor c = W->Magnifier->MemoNotepad->textCursor();
    c.setPosition(1);
    W->Magnifier->MemoNotepad->setTextCursor(c);
    W->BitBtnCopyMagToNotePadClick(); // nothing selected in the magnifier: nothing
    EXPECT_EQ(W->Magnifier->MemoNotepad->toPlainText(), "<>");
    W->Magnifier->SpeedButtonCopyMemoToNotePad->click();
    EXPECT_EQ(W->Magnifier->MemoNotepad->toPlainText(), "<50 06 05 39 37 >");
    W->Magnifier->MemoNotepad->selectAll();
    W->Magnifier->SpeedButtonCopyEditToNotePad->click();
    EXPECT_EQ(W->Magnifier->MemoNotepad->toPlainText(), "[NM 8] A 05 ok      NM info lights - 8 bytes");
    QTextCursor m = W->Magnifier->MemoMagnifier->textCursor();
    m.setPosition(0);
    m.setPosition(5, QTextCursor::KeepAnchor);
    W->Magnifier->MemoMagnifier->setTextCursor(m);
    W->Magnifier->BitBtnCopyMagToNotePad->click();
    EXPECT_TRUE(W->Magnifier->MemoNotepad->toPlainText().endsWith("bytes50 06"));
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
