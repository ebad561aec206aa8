// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every key of the monitor's windows and of korvane-kit, as Help -> Keyboard shortcuts lists them.
// Keys are spelt as Qt spells a key sequence for the screen ("Ctrl+Shift+Z"), so that a menu's own
// shortcut can be looked up here.

#include <QString>

#include <vector>

struct TShortcut {
    const char *Keys; // one or more, ", " between them
    const char *What;
};

struct TShortcutGroup {
    const char *Title; // the window, or the part of it, where the keys act
    std::vector<TShortcut> Shortcuts;
};

const std::vector<TShortcutGroup> &KeyboardShortcuts();
// The groups as tables, for the Help window.
QString KeyboardShortcutsHtml();
