// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History table's model: one screen of the shown rows, from a top position, described when
// the page is set (never stored as text). The view scrolls by moving the page, so the view's cost
// does not grow with the store: a page anywhere in millions of rows is a page's work.

#include "HistoryRow.h"
#include "RowDescription.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class THistoryShownRows;
class THistoryStore;

class THistoryModel : public QAbstractTableModel {
public:
    enum { ColNumber, ColTime, ColSource, ColSize, ColCell, ColHex, ColumnCount };

    THistoryModel(const THistoryShownRows &rows, const THistoryStore &store, QObject *parent = nullptr);

    // Shows up to count rows from the shown row at top (fewer at the end), described again.
    void SetPage(std::uint64_t top, int count);
    // The row numbers on the page, top first.
    THistoryNumber NumberAt(int pageRow) const { return Numbers_[static_cast<std::size_t>(pageRow)]; }

    // Whether a row is selected (painted as such).
    std::function<bool(THistoryNumber)> IsSelected;
    // The selection changed: the page is painted again.
    void SelectionChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const THistoryShownRows &Rows_;
    const THistoryStore &Store_;
    std::uint64_t Top_ = 0;
    std::vector<THistoryNumber> Numbers_;
    std::vector<std::array<QString, ColumnCount>> Texts_;
    std::vector<std::uint8_t> Kinds_; // per page row: 0 a message, 1 a gap, 2 live
    TRowTexts Scratch_;
};
