// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpMenu.h"

#include "ErrorReport.h"
#include "HelpWindow.h"
#include "KeyboardShortcuts.h"
#include "ManPage.h"

#include <QAction>
#include <QFile>

// Outside any namespace, as the resource's initializer is declared where it is used.
static void InitHelpResources() {
    // Where the resource is linked in from a static library, the linker may drop its registration
    // because nothing refers to it; this call refers to it by name.
    Q_INIT_RESOURCE(help);
}

namespace {
// A built-in manual page as rich text.
QString ManualPage(const QString &name) {
    QFile file(QStringLiteral(":/help/") + name);
    // A page missing from the resources becomes a one-line page of its own, so the manual still
    // opens with the others.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<p>The manual page %1 is not built into this program.</p>").arg(name);
    return ManPageHtml(QString::fromUtf8(file.readAll()));
}

// show() brings back a window the user closed, which is hidden and not deleted; the other two
// calls matter when it is already open behind others.
void Raise(QWidget *window) {
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

THelpMenu::THelpMenu(QWidget *mainWindow, QAction *shortcuts, QAction *manual)
    : QObject(mainWindow), MainWindow_(mainWindow) {
    InitHelpResources();
    connect(shortcuts, &QAction::triggered, this, [this] { Guarded([this] { ShowShortcuts(); }); });
    connect(manual, &QAction::triggered, this, [this] { Guarded([this] { ShowManual(); }); });
}

void THelpMenu::ShowShortcuts() {
    if (!ShortcutsWindow) {
        ShortcutsWindow =
            new THelpWindow(QStringLiteral("Korvane - Keyboard shortcuts"),
                            {{QStringLiteral("Keyboard shortcuts"), KeyboardShortcutsHtml()}}, MainWindow_);
        ShortcutsWindow->setObjectName(QStringLiteral("FormShortcuts"));
        ShortcutsWindow->resize(700, 620);
    }
    Raise(ShortcutsWindow);
}

void THelpMenu::ShowManual() {
    if (!ManualWindow) {
        std::vector<THelpWindow::TPage> pages;
        // The first name is the page shown at first. Each gives a list entry and a resource:
        // "korvane" becomes korvane(1), read from :/help/korvane.1.
        for (const char *name : {"korvane", "korvane-decode", "korvane-play", "korvane-kit"}) {
            const QString page = QString::fromLatin1(name);
            pages.push_back({page + QStringLiteral("(1)"), ManualPage(page + QStringLiteral(".1"))});
        }
        ManualWindow = new THelpWindow(QStringLiteral("Korvane - Manual"), std::move(pages), MainWindow_);
        ManualWindow->setObjectName(QStringLiteral("FormManual"));
    }
    Raise(ManualWindow);
}
