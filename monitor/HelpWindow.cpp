// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpWindow.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

// Shows one page of rich text at a time and searches it for what stands in the Find line. Typing,
// Enter, the buttons and the F3 keys lead to Find(), which starts from the text view's cursor, so
// the selected match is also the place the next search goes on from. Changing the page replaces
// the document and searches again from its top. The constructor connects the signals only after
// the widgets exist and the list is filled, then shows page 0 itself.
THelpWindow::THelpWindow(const QString &title, std::vector<TPage> pages, QWidget *parent)
    : QWidget(parent, Qt::Window), Pages_(std::move(pages)) {
    setWindowTitle(title);
    resize(760, 600);
    ComboPage = new QComboBox;
    ComboPage->setObjectName(QStringLiteral("ComboPage"));
    for (const TPage &p : Pages_)
        ComboPage->addItem(p.Name);
    ComboPage->setVisible(Pages_.size() > 1);
    auto *caption = new QLabel(QStringLiteral("&Find:"));
    EditFind = new QLineEdit;
    EditFind->setObjectName(QStringLiteral("EditFind"));
    EditFind->setClearButtonEnabled(true);
    EditFind->setPlaceholderText(QStringLiteral("a word or phrase (Enter: next, Shift+Enter: previous)"));
    caption->setBuddy(EditFind);
    ButtonPrevious = new QToolButton;
    ButtonPrevious->setText(QStringLiteral("Previous [Shift+F3]"));
    ButtonNext = new QToolButton;
    ButtonNext->setText(QStringLiteral("Next [F3]"));
    LabelFind = new QLabel;
    LabelFind->setObjectName(QStringLiteral("LabelFind"));
    LabelFind->setMinimumWidth(LabelFind->fontMetrics().horizontalAdvance(QStringLiteral("wrapped around")) +
                               8);
    Text = new QTextBrowser;
    Text->setObjectName(QStringLiteral("TextHelp"));
    Text->setOpenLinks(false);
    Text->document()->setDocumentMargin(10);

    auto *top = new QHBoxLayout;
    top->addWidget(ComboPage);
    top->addWidget(caption);
    top->addWidget(EditFind, 1);
    top->addWidget(ButtonPrevious);
    top->addWidget(ButtonNext);
    top->addWidget(LabelFind);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);
    v->addLayout(top);
    v->addWidget(Text, 1);

    connect(ComboPage, &QComboBox::currentIndexChanged, this, [this](int index) { ShowPage(index); });
    connect(EditFind, &QLineEdit::textChanged, this, [this] { FindAsTyped(); });
    connect(ButtonPrevious, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(ButtonNext, &QToolButton::clicked, this, [this] { FindNext(false); });
    EditFind->installEventFilter(this);
    const struct {
        QKeySequence Keys;
        std::function<void()> Run;
    } keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_F),
                 [this] {
                     EditFind->setFocus(Qt::ShortcutFocusReason);
                     EditFind->selectAll();
                 }},
                {QKeySequence(Qt::Key_F3), [this] { FindNext(false); }},
                {QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); }},
                {QKeySequence(Qt::Key_Escape), [this] { close(); }}};
    for (const auto &k : keys) {
        auto *action = new QAction(this);
        action->setShortcut(k.Keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // The connection keeps its own copy of Run, so the array may end with the constructor.
        connect(action, &QAction::triggered, this, k.Run);
        addAction(action);
    }
    ShowPage(0);
    EditFind->setFocus();
}

void THelpWindow::ShowPage(int index) {
    // An empty page list ends here for page 0, and so does the -1 a combo box reports when nothing
    // is chosen.
    if (index < 0 || index >= static_cast<int>(Pages_.size()))
        return;
    if (ComboPage->currentIndex() != index)
        ComboPage->setCurrentIndex(index); // comes back here
    Text->setHtml(Pages_[static_cast<std::size_t>(index)].Html);
    // setHtml() put the cursor at the start, so this finds the page's first match. An empty text
    // is left out because Find() would move the focus to the Find line.
    if (!EditFind->text().isEmpty())
        Find(false, true);
}

bool THelpWindow::FindNext(bool backwards) {
    return Find(backwards, false);
}

void THelpWindow::FindAsTyped() {
    if (EditFind->text().isEmpty()) {
        // Nothing to find: the place stays, the selection goes.
        QTextCursor c = Text->textCursor();
        c.clearSelection();
        Text->setTextCursor(c);
        LabelFind->clear();
        EditFind->setStyleSheet(QString());
        return;
    }
    Find(false, true);
}

bool THelpWindow::Find(bool backwards, bool fromStart) {
    const QString what = EditFind->text();
    if (what.isEmpty()) {
        EditFind->setFocus(Qt::ShortcutFocusReason);
        return false;
    }
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor from = Text->textCursor();
    // With "ke" selected at 10 to 12, typing "key" must look from 10 again to extend the match; a
    // search from the selection itself would go on from 12.
    if (fromStart)
        from.setPosition(from.selectionStart());
    QTextCursor found = Text->document()->find(what, from, flags);
    bool wrapped = false;
    if (found.isNull()) {
        // The second search starts at the opposite edge: the top going forwards, the end going
        // backwards. A page with a single match finds that one again and reports a wrap.
        QTextCursor edge(Text->document());
        if (backwards)
            edge.movePosition(QTextCursor::End);
        found = Text->document()->find(what, edge, flags);
        wrapped = !found.isNull();
    }
    // The text view is not touched on failure: the last match stays selected, and a corrected word
    // is searched from there.
    if (found.isNull()) {
        LabelFind->setText(QStringLiteral("not found"));
        EditFind->setStyleSheet(QStringLiteral("QLineEdit { background: #ffd8d8; color: #a00000; }"));
        return false;
    }
    EditFind->setStyleSheet(QString());
    Text->setTextCursor(found);
    Text->ensureCursorVisible();
    // A match at the very edge of the view is hard to see: it is brought to a third of the height.
    const int height = Text->viewport()->height();
    // cursorRect() counts from the top of the viewport. With a height of 600, a match centred at
    // 560 lies below the limit of 500, so the bar moves by 560 - 200 = 360 and the match lands at
    // 200. Near the ends of the page the bar stops at its range.
    if (const QRect at = Text->cursorRect(); at.top() < height / 6 || at.bottom() > height * 5 / 6)
        Text->verticalScrollBar()->setValue(Text->verticalScrollBar()->value() + at.center().y() -
                                            height / 3);
    LabelFind->setText(wrapped ? QStringLiteral("wrapped around") : QString());
    return true;
}

bool THelpWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == EditFind && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return and the keypad's Enter are taken here and go no further; other keys reach the
            // line edit as usual.
            FindNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
