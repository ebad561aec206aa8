// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gives the main window's ring a chosen number of rows (header included) by sizing the
// interpreted grid, as a window of that height would.

#include "FrmMain.h"
#include "RingModel.h"

#include <QTableView>

inline int SetRingRowCount(TFormMain &w, int rowCount) {
    QTableView *g = w.StringGridInterpreted;
    const int frame = g->height() - g->contentsRect().height();
    // ((h - 1) * 4) / 15 == rowCount for h = ceil(15 * rowCount / 4) + 1
    g->resize(g->width(), (15 * rowCount + 3) / 4 + 1 + frame);
    w.SetupGrids();
    return w.RawModel->GridRowCount();
}
