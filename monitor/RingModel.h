// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of one message grid: a fixed ring of RowCount − 1 rows of three texts. Row numbers
// in the API are the grid's own (1-based, row 0 is the header); the model maps them.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

class TRingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 3;
    using TRow = std::array<std::string, ColumnCount>;

    explicit TRingModel(QObject *parent = nullptr);

    // RowCount of the grid, header row included. Rows that remain keep their texts.
    void SetRowCount(int gridRowCount);
    int GridRowCount() const { return static_cast<int>(Rows_.size()) + 1; }

    void SetHeader(int column, const QString &text);
    const std::string &Cell(int gridRow, int column) const;
    // Writes the row and tells the view once.
    void SetRow(int gridRow, const std::string &c0, const std::string &c1, const std::string &c2);
    void ClearRow(int gridRow);
    // Writes the row and empties clearRow (the next in the ring), telling the view once when
    // the two are neighbours: a flood of messages costs one change signal each, not two.
    void SetRowAndClear(int gridRow, const std::string &c0, const std::string &c1, const std::string &c2,
                        int clearRow);
    // The same without telling the view: AllRowsChanged tells it later.
    void WriteRowAndClear(int gridRow, const std::string &c0, const std::string &c1, const std::string &c2,
                          int clearRow);
    void AllRowsChanged();
    void ClearAll();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void RowChanged(int modelRow);
    std::vector<TRow> Rows_;
    QStringList Headers_{"", "", ""};
};
