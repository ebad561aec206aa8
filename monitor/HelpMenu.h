// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Help menu's windows: Keyboard shortcuts (every key of the monitor's windows and of
// korvane-kit) and Manual (the programs' manual pages, built into the program, shown as text).
// Each is made when first asked for and raised when asked again.

#include <QObject>

class QAction;
class QWidget;
class THelpWindow;

class THelpMenu : public QObject {
public:
    // Wires the two menu entries; the windows are windows of their own, tied to mainWindow's life.
    THelpMenu(QWidget *mainWindow, QAction *shortcuts, QAction *manual);

    void ShowShortcuts();
    void ShowManual();

    THelpWindow *ShortcutsWindow = nullptr; // once shown
    THelpWindow *ManualWindow = nullptr;

private:
    QWidget *const MainWindow_;
};
