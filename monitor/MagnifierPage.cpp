// SPDX-License-Identifier: GPL-3.0-or-later
#include "MagnifierPage.h"

#include "AppSupport.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCopyButtonWidth = 20; // the "C" at the right end of each ruler
constexpr int kArrowsToRulerGap = 2; // between the up/down arrows and the ruler row below them

// The magnifier's memo: its hex text breaks only between bytes, and no line reaches further right
// than the ruler above it, which ends where its "C" button begins.
class TMagnifierMemo : public QPlainTextEdit {
public:
    explicit TMagnifierMemo(int rulerGap) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WordWrap); // the blank after each byte is the only break
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ensurePolished();
        // The text ends where the ruler does; the vertical bar covers part of that gap.
        setViewportMargins(0, 0, std::max(0, rulerGap - verticalScrollBar()->sizeHint().width()), 0);
    }
};

// A ruler of byte offsets that shows whole entries only. Where its width ends inside an entry, that
// entry is left out rather than cut at the "C" button: a cut "1F" reads as a "1" that numbers no
// byte. An entry counts as shown when its digits fit (its blank need not, as the blank after the
// last byte on a memo line need not), so the ruler numbers exactly the bytes of the memo's first
// line. text() keeps the whole ruler.
class TRulerLabel : public QLabel {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(),
                              WholeEntries(room.width()), foregroundRole());
    }

private:
    QString WholeEntries(int width) const {
        const QString ruler = text();
        const QFontMetricsF metrics(font());
        // The ends of the entries' digits, the blank after each; found by halving, as the
        // ruler is hundreds of entries long and measuring each prefix would be quadratic.
        QList<qsizetype> ends;
        for (qsizetype i = ruler.indexOf(QLatin1Char(' ')); i >= 0;
             i = ruler.indexOf(QLatin1Char(' '), i + 1))
            ends.append(i);
        if (ends.isEmpty() || ends.last() != ruler.size() - 1)
            ends.append(ruler.size());      // an entry without its blank at the very end
        qsizetype lo = 0, hi = ends.size(); // entries [0, lo) fit, [hi, ...) do not
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            if (metrics.horizontalAdvance(ruler.left(ends[mid])) <= width)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo == 0 ? QString() : ruler.left(ends[lo - 1]);
    }
};

} // namespace

TMagnifierPage::TMagnifierPage(QWidget *parent) : QWidget(parent) {
    const QFont mono = MonospacedFont();
    setObjectName(QStringLiteral("TabSheetMagnifier"));
    setFont(mono);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    pageLayout->addWidget(Splitter1);

    auto *mag = new QWidget;
    auto *m = new QVBoxLayout(mag);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(0);

    // The interpreted line takes the width of its panel less the spin button, through the layout.
    // The line is as high as its row, so the arrows beside it never stand taller than it; a gap
    // below keeps them apart from the ruler's "C" button.
    PanelMagInterpreted = new QWidget;
    auto *top = new QHBoxLayout(PanelMagInterpreted);
    top->setContentsMargins(0, 0, 0, kArrowsToRulerGap);
    top->setSpacing(0);
    EditMagInterpreted = new QLineEdit;
    EditMagInterpreted->setObjectName(QStringLiteral("EditMagInterpreted"));
    EditMagInterpreted->setFrame(false);
    EditMagInterpreted->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    top->addWidget(EditMagInterpreted, 1);
    SpinButtonUpDown = new QWidget;
    SpinButtonUpDown->setObjectName(QStringLiteral("SpinButtonUpDown"));
    auto *spin = new QVBoxLayout(SpinButtonUpDown);
    spin->setContentsMargins(0, 0, 0, 0);
    spin->setSpacing(0);
    SpinButtonUp = new QToolButton;
    SpinButtonUp->setObjectName(QStringLiteral("SpinButtonUp"));
    SpinButtonUp->setArrowType(Qt::UpArrow);
    SpinButtonDown = new QToolButton;
    SpinButtonDown->setObjectName(QStringLiteral("SpinButtonDown"));
    SpinButtonDown->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {SpinButtonUp, SpinButtonDown}) {
        b->setFixedSize(20, 11);
        b->setFocusPolicy(Qt::TabFocus); // every button is reached with Tab; a click keeps the focus
        spin->addWidget(b);
    }
    SpinButtonUpDown->setFixedWidth(20);
    top->addWidget(SpinButtonUpDown);
    m->addWidget(PanelMagInterpreted);

    // A ruler line with its "C" button at the right end.
    auto rulerPanel = [&](QLabel *&ruler, QToolButton *&copy, const char *name, const char *buttonName) {
        auto *panel = new QWidget;
        auto *h = new QHBoxLayout(panel);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        ruler = new TRulerLabel; // its ruler comes with FormCreate
        ruler->setObjectName(QString::fromLatin1(name));
        ruler->setFont(mono);
        ruler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        ruler->setMinimumWidth(1);
        ruler->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        h->addWidget(ruler, 1);
        copy = new QToolButton;
        copy->setObjectName(QString::fromLatin1(buttonName));
        copy->setText(QStringLiteral("C"));
        copy->setFixedSize(kCopyButtonWidth, 16);
        copy->setFocusPolicy(Qt::TabFocus);
        h->addWidget(copy);
        return panel;
    };
    m->addWidget(
        rulerPanel(PanelRuler2, SpeedButtonCopyEditToNotePad, "PanelRuler2", "SpeedButtonCopyEditToNotePad"));
    MemoMagnifier = new TMagnifierMemo(kCopyButtonWidth);
    MemoMagnifier->setObjectName(QStringLiteral("MemoMagnifier"));
    MemoMagnifier->setFont(mono);
    MemoMagnifier->setReadOnly(true);
    MemoMagnifier->setFrameShape(QFrame::NoFrame);
    MemoMagnifier->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoMagnifier->document()->setDocumentMargin(0);
    m->addWidget(MemoMagnifier, 1);
    m->addWidget(
        rulerPanel(PanelRuler1, SpeedButtonCopyMemoToNotePad, "PanelRuler1", "SpeedButtonCopyMemoToNotePad"));
    Splitter1->addWidget(mag);

    auto *notes = new QWidget;
    auto *n = new QVBoxLayout(notes);
    n->setContentsMargins(0, 0, 0, 0);
    n->setSpacing(0);
    MemoNotepad = new QPlainTextEdit;
    MemoNotepad->setObjectName(QStringLiteral("MemoNotepad"));
    MemoNotepad->setFrameShape(QFrame::NoFrame);
    MemoNotepad->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes on to the notepad's buttons instead of typing a tab: the keyboard reaches them.
    MemoNotepad->setTabChangesFocus(true);
    n->addWidget(MemoNotepad, 1);
    auto *cmd = new QWidget;
    cmd->setObjectName(QStringLiteral("PanelMagCmd"));
    auto *c = new QHBoxLayout(cmd);
    c->setContentsMargins(2, 2, 2, 2);
    SpeedButtonSaveNotepad = new QToolButton;
    SpeedButtonSaveNotepad->setObjectName(QStringLiteral("SpeedButtonSaveNotepad"));
    SpeedButtonSaveNotepad->setText(QStringLiteral("Save notepad"));
    SpeedButtonSaveNotepad->setFocusPolicy(Qt::TabFocus);
    BitBtnCopyMagToNotePad = new QPushButton(QStringLiteral("Copy mag. to notepad"));
    BitBtnCopyMagToNotePad->setObjectName(QStringLiteral("BitBtnCopyMagToNotePad"));
    BitBtnCopyMagToNotePad->setFocusPolicy(Qt::TabFocus);
    c->addWidget(SpeedButtonSaveNotepad);
    c->addWidget(BitBtnCopyMagToNotePad);
    c->addStretch(1);
    n->addWidget(cmd);
    Splitter1->addWidget(notes);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
}

void TMagnifierPage::ShowInMagnifier(const QString &source, const QString &size, const QString &meaning,
                                     const QString &hex) {
    Texts_ = {source, size, meaning, hex, true};
    if (Current_)
        ApplyTexts();
}

void TMagnifierPage::SetCurrent(bool current) {
    Current_ = current;
    if (current)
        ApplyTexts();
}

void TMagnifierPage::ApplyTexts() {
    if (!Texts_.Pending)
        return;
    Texts_.Pending = false;
    MemoMagnifier->setPlainText(Texts_.Hex); // replaces the whole text: the only line
    EditMagInterpreted->setText(QStringLiteral("[%1 %2] %3").arg(Texts_.Source, Texts_.Size, Texts_.Meaning));
    EditMagInterpreted->setCursorPosition(0); // a long meaning shows from its start
}

void TMagnifierPage::CopyToNotePad(QString text) {
    // Whole lines: the next copy, or what the user types, starts on a line of its own.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    MemoNotepad->insertPlainText(text);
}

void TMagnifierPage::CopyMagToNotePad() {
    ApplyTexts();
    QString selected = MemoMagnifier->textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (selected.isEmpty()) {
        // Nothing selected: the message as the page shows it, its line and its hex.
        selected = EditMagInterpreted->text();
        if (const QString hex = MemoMagnifier->toPlainText(); !hex.isEmpty())
            selected += QLatin1Char('\n') + hex;
    }
    CopyToNotePad(selected);
}

void TMagnifierPage::CopyEditToNotePad() {
    ApplyTexts();
    CopyToNotePad(EditMagInterpreted->text());
}

void TMagnifierPage::CopyMemoToNotePad() {
    ApplyTexts();
    CopyToNotePad(MemoMagnifier->toPlainText());
}

void TMagnifierPage::SaveNotepad() {
    QString name;
    if (AskNotepadFileName) {
        name = AskNotepadFileName();
    } else {
        QFileDialog dialog(window(), QString(), UserFilesFolder(),
                           QStringLiteral("text files (*.txt);;all files (*.*)"));
        dialog.setObjectName(QStringLiteral("OpenDialogMagSave"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().first();
    }
    if (name.isEmpty())
        return;
    QByteArray out;
    for (const QString &line : MemoNotepad->toPlainText().split('\n')) {
        out += line.toUtf8();
        out += "\r\n";
    }
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size() || !f.flush())
        throw IoError(QStringLiteral("Cannot write the notepad to \"%1\": %2").arg(name, f.errorString()));
}
