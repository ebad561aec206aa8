// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window's table: a QTableView that shows one page of the shown rows and a scroll bar
// of its own over all of them. It follows new rows while it is at the end and stays where it is
// when the user has scrolled up; the rows in view stay in view while the oldest rows go. Mouse and
// keys select rows as in any list (click, Shift, Ctrl, the arrows and page keys, Ctrl+A).

#include "HistorySelection.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QScrollBar;
class QTableView;
class THistoryModel;
class THistoryShownRows;
class THistoryStore;

class THistoryTable : public QWidget {
public:
    THistoryTable(THistoryShownRows &rows, const THistoryStore &store, QWidget *parent = nullptr);

    QTableView *const View;
    QScrollBar *const Bar;
    THistoryModel *const Model;
    THistorySelection Selection;

    // The shown rows changed: the page follows the end, or keeps its top row.
    void RowsChanged();
    // Whether the table follows new rows (it is at the end).
    bool Following() const { return Following_; }
    // The number of the top row in view; 0 when there is none.
    THistoryNumber TopNumber() const;
    // Rows that fit the view whole.
    int FullRows() const;

    // Makes n the current and only selected row and scrolls it into view (to the middle when it
    // was out of view).
    void GoTo(THistoryNumber n);
    void ScrollToEnd();
    // Shown rows that are selected.
    std::uint64_t SelectedCount() const;

    // The user moved the current row (click, keys); n is 0 when there is none.
    std::function<void(THistoryNumber n)> CurrentChanged;
    // Ctrl+C in the table.
    std::function<void()> CopyRequested;
    // The rows in view changed (scrolled, resized, new rows followed).
    std::function<void()> PageShown;
    // The positions of the first and the last shown row in view; false when no row is.
    bool RowsInView(std::uint64_t &first, std::uint64_t &last) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowPage(std::uint64_t top);
    void ScrollBy(std::int64_t rows);
    bool KeyPress(int key, Qt::KeyboardModifiers modifiers);
    void MousePress(int y, Qt::KeyboardModifiers modifiers, bool drag);
    void MoveCurrent(std::uint64_t pos, bool extend);
    void EnsureVisible(std::uint64_t pos);
    std::uint64_t MaxTop() const;
    void BarMoved(int value);

    THistoryShownRows &Rows_;
    std::uint64_t Top_ = 0;
    THistoryNumber TopNumber_ = 0; // what keeps the view in place while the list changes
    bool Following_ = true;
    bool SettingBar_ = false;
    int Pitch_ = 15;
};
