// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Statistics view's model: the lines of the session's statistics, sortable by every column.
// Times show as seconds since the session's first message, as the History table shows them.

#include "SessionStats.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

class TStatsModel : public QAbstractTableModel {
public:
    enum {
        ColSource,
        ColKind,
        ColCatalogue, // "unknown" where the catalogue has no entry for the kind
        ColCount,
        ColShare,
        ColFirst,
        ColLast,
        ColRate,
        ColPeak, // the most in one second
        ColMeaning,
        ColumnCount
    };

    explicit TStatsModel(QObject *parent = nullptr);

    // New lines (the order they are given in is kept until sorted); firstUs is the session's first
    // message, which times count from; timed false for a capture whose messages have no times (raw
    // bytes, hex text), whose times and rates show as "-". The sort the view asked for last is
    // applied again.
    void SetLines(std::vector<TStatsLine> lines, std::uint64_t total, std::uint64_t firstUs,
                  bool timed = true);
    const TStatsLine &Line(int row) const { return Lines_[static_cast<std::size_t>(row)]; }
    std::uint64_t Total() const { return Total_; }
    std::uint64_t FirstUs() const { return FirstUs_; }
    bool Timed() const { return Timed_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void Sort();

    std::vector<TStatsLine> Lines_;
    std::uint64_t Total_ = 0;
    std::uint64_t FirstUs_ = 0;
    bool Timed_ = true;
    int SortColumn_ = -1; // -1: as given (most frequent first)
    Qt::SortOrder SortOrder_ = Qt::AscendingOrder;
};

// The share of a line in the rows counted, "12.5 %".
QString ShareText(std::uint64_t count, std::uint64_t total);
// Messages per second, "-" for a line with a single row.
QString RateText(const TStatsLine &line);
// The most messages in one second, "-" for a line without times.
QString PeakText(const TStatsLine &line);
