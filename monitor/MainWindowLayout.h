// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's widgets: its menu, the top strip (Start/Stop, log, Clear and Toggle buttons,
// the lamps with their labels, the Filter box) and the pages (grids, magnifier, sheets), made at
// the places and sizes the window description gives them, and placed again as the window resizes.
// The window wires them (FrmMain.cpp).

#include <QString>

class QTabWidget;
class QWidget;
class TFormMain;

// The ruler over the raw bytes: "00 01 02 .. FE FF 100 ".
QString MakeRuler();

class TMainWindowLayout {
public:
    // Makes the menu, the top strip and the pages into form's controls, and sets them as its
    // central widget.
    static void Build(TFormMain &form);
    // Places the Filter box at the strip's right end and the lamps' labels in the room left of it.
    static void PlaceFilterBox(TFormMain &form);
    // Gives the hidden pages the size they will have when shown.
    static void LayOutHiddenPages(TFormMain &form);

private:
    static void BuildMenu(TFormMain &form);
    static QWidget *BuildTopStrip(TFormMain &form);
    static QTabWidget *BuildPages(TFormMain &form);
};
