// SPDX-License-Identifier: GPL-3.0-or-later
#include "RingModel.h"

#include <cstdlib>

namespace {
// Holds the texts of a grid as three-string rows and serves them to a Qt view. Grid row n is
// stored at Rows_[n - 1], which is also model row n - 1, because grid row 0 is the header. The
// caller keeps the ring position and names the row to write and the row to empty; row numbers
// outside the grid are ignored on writing and read as empty text. WriteRowAndClear leaves the view
// untold, so a batch of such calls must end with AllRowsChanged.
const std::string kEmpty;
}

TRingModel::TRingModel(QObject *parent) : QAbstractTableModel(parent) {}

void TRingModel::SetRowCount(int gridRowCount) {
    // The header takes one of the grid's rows, so a count of 1, 0 or less leaves no rows here.
    const int want = std::max(0, gridRowCount - 1);
    const int have = static_cast<int>(Rows_.size());
    if (want > have) {
        // Qt wants the resize between the begin and end calls, with inclusive row numbers: growing
        // from 3 to 5 rows announces rows 3 to 4.
        beginInsertRows({}, have, want - 1);
        Rows_.resize(static_cast<std::size_t>(want));
        endInsertRows();
    } else if (want < have) {
        // Rows go from the end: shrinking from 5 to 3 announces rows 3 to 4, and rows 0 to 2 stay.
        beginRemoveRows({}, want, have - 1);
        Rows_.resize(static_cast<std::size_t>(want));
        endRemoveRows();
    }
}

void TRingModel::SetHeader(int column, const QString &text) {
    Headers_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// The result refers to the stored text itself, so it changes with the next write to that row and
// must not be kept across SetRowCount.
const std::string &TRingModel::Cell(int gridRow, int column) const {
    if (gridRow < 1 || gridRow > static_cast<int>(Rows_.size()) || column < 0 || column >= ColumnCount)
        return kEmpty;
    return Rows_[static_cast<std::size_t>(gridRow - 1)][static_cast<std::size_t>(column)];
}

void TRingModel::RowChanged(int modelRow) { emit dataChanged(index(modelRow, 0), index(modelRow, ColumnCount - 1)); }

void TRingModel::SetRow(int gridRow, const std::string &c0, const std::string &c1, const std::string &c2) {
    if (gridRow < 1 || gridRow > static_cast<int>(Rows_.size()))
        return;
    TRow &row = Rows_[static_cast<std::size_t>(gridRow - 1)];
    // assign() keeps each cell's storage, so a long capture stops allocating once the ring is full
    row[0].assign(c0);
    row[1].assign(c1);
    row[2].assign(c2);
    RowChanged(gridRow - 1);
}

void TRingModel::SetRowAndClear(int gridRow, const std::string &c0, const std::string &c1,
                                const std::string &c2, int clearRow) {
    const int rows = static_cast<int>(Rows_.size());
    // When the ring wraps, the two rows are far apart: with 5 rows, writing 5 and clearing 1
    // differ by 4. One signal would then cover the whole grid, so each row sends its own.
    if (gridRow < 1 || gridRow > rows || clearRow < 1 || clearRow > rows ||
        std::abs(clearRow - gridRow) != 1) {
        SetRow(gridRow, c0, c1, c2);
        ClearRow(clearRow);
        return;
    }
    TRow &row = Rows_[static_cast<std::size_t>(gridRow - 1)];
    row[0].assign(c0);
    row[1].assign(c1);
    row[2].assign(c2);
    for (std::string &cell : Rows_[static_cast<std::size_t>(clearRow - 1)])
        cell.clear();
    // Either row may be the upper one. Writing 3 and clearing 4 gives first = 2, so the signal
    // covers model rows 2 to 3.
    const int first = std::min(gridRow, clearRow) - 1;
    emit dataChanged(index(first, 0), index(first + 1, ColumnCount - 1));
}

void TRingModel::WriteRowAndClear(int gridRow, const std::string &c0, const std::string &c1,
                                  const std::string &c2, int clearRow) {
    // Each row number is checked by itself, so a bad clearRow does not stop the write. Clearing
    // comes second: if both numbers are equal, the row ends up empty.
    const auto rows = static_cast<int>(Rows_.size());
    if (gridRow >= 1 && gridRow <= rows) {
        TRow &row = Rows_[static_cast<std::size_t>(gridRow - 1)];
        row[0].assign(c0);
        row[1].assign(c1);
        row[2].assign(c2);
    }
    if (clearRow >= 1 && clearRow <= rows)
        for (std::string &cell : Rows_[static_cast<std::size_t>(clearRow - 1)])
            cell.clear();
}

void TRingModel::AllRowsChanged() {
    // Without rows there is no valid index to name in the signal.
    if (!Rows_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(Rows_.size()) - 1, ColumnCount - 1));
}

void TRingModel::ClearRow(int gridRow) {
    if (gridRow < 1 || gridRow > static_cast<int>(Rows_.size()))
        return;
    for (std::string &cell : Rows_[static_cast<std::size_t>(gridRow - 1)])
        cell.clear();
    RowChanged(gridRow - 1);
}

void TRingModel::ClearAll() {
    if (Rows_.empty())
        return;
    for (TRow &row : Rows_)
        for (std::string &cell : row)
            cell.clear();
    emit dataChanged(index(0, 0), index(static_cast<int>(Rows_.size()) - 1, ColumnCount - 1));
}

int TRingModel::rowCount(const QModelIndex &parent) const {
    // A table has no child rows, so a valid parent has a count of 0.
    return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TRingModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TRingModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // Texts are bytes as received (a synth name may hold any byte): one byte, one character.
    return QString::fromLatin1(Cell(index.row() + 1, index.column()));
}

QVariant TRingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < ColumnCount) {
        if (role == Qt::DisplayRole)
            return Headers_[section];
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}
