// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's Help -> Keyboard shortcuts lists every key of korvane-kit's menus, as the menus
// spell them.

#include "KeyboardShortcuts.h"
#include "KitWindow.h"
#include "PlaygroundFixture.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Gathers the keys listed for one program, then walks the menus of a real window and looks each
// shortcut up among them.
class KitKeysListed : public PlaygroundFixture {};

TEST_F(KitKeysListed, EveryMenuShortcutIsInTheMonitorsList) {
    // An entry may hold several keys: "Ctrl+Y, F3" is split into two, as each shortcut is looked
    // up alone.
    QStringList listed;
    for (const TShortcutGroup &g : KeyboardShortcuts())
        if (QString::fromUtf8(g.Title) == QStringLiteral("korvane-kit"))
            for (const TShortcut &s : g.Shortcuts)
                listed << QString::fromUtf8(s.Keys).split(QStringLiteral(", "));
    TKitWindow window(nullptr, File("korvane-kit.ini"));
    int shortcuts = 0;
    for (QAction *menu : window.menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            for (const QKeySequence &k : a->shortcuts()) {
                ++shortcuts;
                EXPECT_TRUE(listed.contains(k.toString(QKeySequence::NativeText)))
                    << k.toString().toStdString() << " of " << a->text().toStdString();
            }
    // Guards against an empty pass: with no shortcuts found, the loop would check nothing.
    EXPECT_GE(shortcuts, 10);
}

} // namespace
