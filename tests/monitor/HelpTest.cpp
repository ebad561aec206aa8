// SPDX-License-Identifier: GPL-3.0-or-later
// The Help menu's windows as a user opens them from the menu bar: the keyboard shortcuts of every
// window, and the manual, each found in as it is typed.

#include "HelpWindow.h"
#include "KeyboardShortcuts.h"
#include "MonitorFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextBrowser>

namespace {

class HelpTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        Open();
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    }

    // Chooses the Help menu's entry and returns the help window it shows.
    THelpWindow *FromHelpMenu(const QString &entry) {
        QMenu *help = nullptr;
        for (QAction *a : W->menuBar()->actions())
            if (a->text() == QStringLiteral("&Help"))
                help = a->menu();
        if (!help)
            return nullptr;
        for (QAction *a : help->actions())
            if (a->text() == entry)
                a->trigger();
        QCoreApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *h = dynamic_cast<THelpWindow *>(w); h && h->isVisible() && h->isActiveWindow())
                return h;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *h = dynamic_cast<THelpWindow *>(w); h && h->isVisible())
                return h;
        return nullptr;
    }
    static void Type(THelpWindow *h, const QString &text) {
        h->EditFind->clear();
        QTest::keyClicks(h->EditFind, text);
    }
    // The found text is what the view shows selected, within the part of the page in view.
    static QString Selected(THelpWindow *h) { return h->Text->textCursor().selectedText(); }
    static bool SelectionInView(THelpWindow *h) {
        return h->Text->viewport()->rect().contains(h->Text->cursorRect());
    }
    static QString Listed(const char *group) {
        QStringList keys;
        for (const TShortcutGroup &g : KeyboardShortcuts())
            if (QString::fromUtf8(g.Title) == QString::fromUtf8(group))
                for (const TShortcut &s : g.Shortcuts)
                    keys << QString::fromUtf8(s.Keys).split(QStringLiteral(", "));
        return QLatin1Char('|') + keys.join(QLatin1Char('|')) + QLatin1Char('|');
    }
};

TEST_F(HelpTest, KeyboardShortcutsListEveryKeyOfTheWindowsAndFindAsTyped) {
    THelpWindow *h = FromHelpMenu(QStringLiteral("&Keyboard shortcuts"));
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->ComboPage->isVisible()) << "one page";

    // The menus' and the History window's own shortcuts, and every key the main window takes.
    const QString mainKeys = Listed("Main window"), historyKeys = Listed("History window");
    QList<QAction *> menuEntries;
    for (QAction *menu : W->menuBar()->actions())
        menuEntries << menu->menu()->actions();
    for (auto [actions, listed] : {std::pair{menuEntries, mainKeys},
                                   std::pair{W->HistoryWindow->findChildren<QAction *>(), historyKeys}})
        for (QAction *a : actions)
            for (const QKeySequence &k : a->shortcuts())
                EXPECT_TRUE(listed.contains('|' + k.toString(QKeySequence::NativeText) + '|'))
                    << k.toString().toStdString() << " of " << a->text().toStdString();
    ASSERT_GE(menuEntries.size(), 10);
    W->AskLogFileName = [](const QString &) { return QString(); };
    for (int key = Qt::Key_F1; key <= Qt::Key_F35; ++key) {
        if (W->FormKeyDown(key, {})) {
            EXPECT_TRUE(mainKeys.contains('|' + QKeySequence(key).toString(QKeySequence::NativeText) + '|'))
                << QKeySequence(key).toString().toStdString();
        }
    }
    W->setWindowState(Qt::WindowNoState);

    // Found as it is typed, selected and scrolled into view; the kit's keys are at the end.
    h->activateWindow();
    Type(h, QStringLiteral("ctrl+y"));
    EXPECT_EQ(Selected(h), QStringLiteral("Ctrl+Y"));
    EXPECT_TRUE(SelectionInView(h));
    EXPECT_GT(h->Text->verticalScrollBar()->value(), 0) << "the page scrolled to it";
    // Enter goes on to the next match, wrapping around at the end; Shift+Enter goes back.
    Type(h, QStringLiteral("Shift+F3"));
    const int first = h->Text->textCursor().position();
    QTest::keyClick(h->EditFind, Qt::Key_Return);
    const int second = h->Text->textCursor().position();
    EXPECT_GT(second, first);
    EXPECT_EQ(Selected(h), QStringLiteral("Shift+F3"));
    int presses = 0;
    while (h->LabelFind->text().isEmpty() && ++presses < 20)
        QTest::keyClick(h->EditFind, Qt::Key_Return);
    EXPECT_EQ(h->LabelFind->text(), QStringLiteral("wrapped around"));
    EXPECT_EQ(h->Text->textCursor().position(), first);
    QTest::keyClick(h->EditFind, Qt::Key_Return);
    QTest::keyClick(h->EditFind, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(h->Text->textCursor().position(), first);
    EXPECT_TRUE(h->LabelFind->text().isEmpty());
    QTest::keyClick(h->EditFind, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_GE(h->Text->textCursor().position(), second) << "before the first: the last";
    EXPECT_EQ(h->LabelFind->text(), QStringLiteral("wrapped around"));
    Type(h, QStringLiteral("no such key"));
    EXPECT_EQ(h->LabelFind->text(), QStringLiteral("not found"));

    // Asked again, the same window comes up; Escape closes it.
    EXPECT_EQ(FromHelpMenu(QStringLiteral("&Keyboard shortcuts")), h);
    QTest::keyClick(h->EditFind, Qt::Key_Escape);
    EXPECT_FALSE(h->isVisible());
}

TEST_F(HelpTest, TheManualShowsTheBuiltInPagesAsTextAndFindsInThem) {
    THelpWindow *h = FromHelpMenu(QStringLiteral("&Manual"));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->ComboPage->count(), 4);
    const QString text = h->Text->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("korvane(1)"))) << text.left(80).toStdString();
    // Read as a reader reads it: no requests or escapes left.
    EXPECT_TRUE(text.contains(QStringLiteral("Options \u2192 Midi...")));
    EXPECT_TRUE(text.contains(QStringLiteral("korvane-decode(1)")));
    EXPECT_FALSE(text.contains(QStringLiteral("\\-")));
    EXPECT_FALSE(text.contains(QStringLiteral("\n.")));
    for (const char *heading : {"DESCRIPTION", "OPTIONS", "FILES", "SEE ALSO"})
        EXPECT_TRUE(text.contains(QLatin1Char('\n') + QLatin1String(heading) + QLatin1Char('\n'))) << heading;

    h->activateWindow();
    Type(h, QStringLiteral("HistoryLimitMiB"));
    EXPECT_EQ(Selected(h), QStringLiteral("HistoryLimitMiB"));
    EXPECT_TRUE(SelectionInView(h));
    EXPECT_GT(h->Text->verticalScrollBar()->value(), 0);
    // Another page: the text found there from its start.
    h->ComboPage->setCurrentIndex(1);
    EXPECT_TRUE(h->Text->toPlainText().startsWith(QStringLiteral("korvane-decode(1)")));
    Type(h, QStringLiteral("--filter"));
    EXPECT_EQ(Selected(h), QStringLiteral("--filter"));
    EXPECT_TRUE(SelectionInView(h));
    // F1 brings the manual up again.
    h->close();
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    QTest::keyClick(W.get(), Qt::Key_F1);
    EXPECT_TRUE(h->isVisible());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

} // namespace
