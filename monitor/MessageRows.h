// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the main window: the raw and the interpreted grid, each over a ring of rows that is
// written in a circle (about four screens), the row written next, the selected row and the top
// row both grids share. Grid repaints are paced under a flood.

#include "DescribeMessage.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class QStackedWidget;
class QTableView;
class QTimer;
class TRingModel;

class TMessageRows : public QObject {
public:
    explicit TMessageRows(QObject *parent = nullptr);

    // The grids, for the window to place on its pages, and their rings.
    QTableView *const StringGridRaw;
    QTableView *const StringGridInterpreted;
    TRingModel *const RawModel;
    TRingModel *const InterpretedModel;
    // Rows are numbered from 1 (the header is row 0): the one written next and the selected one.
    int CurrentRow = 1;
    int SelectedRow = 1;

    // The area the grids' pages fill, which gives their size while they are hidden; set once the
    // window has its pages.
    void SetPageArea(QStackedWidget *area) { PageArea_ = area; }
    // Called with the selected row's texts: source, size, meaning, hex.
    std::function<void(const QString &, const QString &, const QString &, const QString &)> ShowRow;
    // A double-click on a grid.
    std::function<void()> DoubleClicked;
    // The user selected another row, in a grid or with the magnifier's arrows (before it is handed
    // on through ShowRow).
    std::function<void()> RowSelectedByUser;
    // The message rows the rings hold now (at most one less than a ring's rows: the next row to
    // write is kept empty).
    int RowsHeld() const { return RowsHeld_; }

    // The row of texts into both rings, the next row emptied, and handed on (ShowRow) when it is
    // the selected row; the grids repaint at most 10 times a second while rows come close together.
    void AddRow(const TMessageTexts &texts);
    // Until ShowHeldRows, rows are written into the rings without telling the grids, and the
    // selected row is handed on once, at the end: a flood of rows costs the grids one change.
    void HoldRows() { Held_ = true; }
    void ShowHeldRows();
    // While rows are held: when rowsAfter more rows will be written before they are shown, the
    // row written now is overwritten unseen (also in the magnifier: the selected row is written
    // again), so it is only counted; true then. False: the row must be written (AddRow).
    bool PassRow(std::size_t rowsAfter);
    // Rows passed so far.
    std::uint64_t PassedRows() const { return PassedRows_; }
    // Sizes the columns to the page area and the rings to about four screens of rows; empties them.
    void SetupGrids();
    void ClearGrids();

    void ShowSelectedRow(); // selects it in both grids, scrolls it into view, hands it on (ShowRow)
    void SelectFirstRow();
    void SelectPreviousRow();
    void SelectNextRow();
    void StringGridSelectCell(int row);
    // A page was switched: a grid shown again takes the shared top row.
    void PageSwitched();

    // The window is going: nothing more is shown.
    void Detach() { Detached_ = true; }

private:
    void SetupGrid(QTableView *grid, TRingModel *model, int clientWidth);
    QSize GridClientSize(QTableView *grid) const;
    void ScrollGridsTo(int topRow);
    void PaceGridRepaints();
    void GridRepaintTimer();

    QStackedWidget *PageArea_ = nullptr;
    QTimer *const TimerGridRepaint_;
    bool GridRepaintsHeld_ = false;
    bool SelectingRow_ = false; // ShowSelectedRow is selecting: the grids call back into it
    bool Detached_ = false;
    int TopRow_ = 1; // top visible row shared by both grids (a hidden grid scrolls when shown)
    int RowsHeld_ = 0;
    bool Held_ = false;         // HoldRows: rows are written, not yet shown
    bool HeldWritten_ = false;  // rows were written since HoldRows
    bool HeldSelected_ = false; // the selected row was written since HoldRows, with these texts:
    TMessageTexts SelectedTexts_;
    std::uint64_t PassedRows_ = 0;
};
