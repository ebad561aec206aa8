// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryModel.h"

#include "AppSupport.h"
#include "HistoryShownRows.h"
#include "HistoryText.h"

#include <QApplication>
#include <QBrush>
#include <QPalette>

#include <algorithm>

namespace {
// Keeps one page of history rows as ready strings, so painting and tooltips read arrays and not
// the store. SetPage does the costly part: it clamps the page to the rows shown, then describes
// each row into three parallel vectors of numbers, texts and kinds, which data later indexes by
// page row. Selection is not stored here; data asks IsSelected at paint time, and SelectionChanged
// just tells the view to ask again.
enum : std::uint8_t { kMessage, kGap, kLive };

// A column shows no more than a screen's width of text: laying out the whole hex of a long sysex
// for every paint would cost milliseconds a row. The tooltip has more, and copies and exports all.
constexpr qsizetype kShownChars = 600, kTipChars = 6000;

QString Shortened(const std::string &text, qsizetype most) {
    // Length is counted in bytes and the ellipsis comes on top: 7000 bytes cut at 6000 give 6001
    // characters.
    if (static_cast<qsizetype>(text.size()) <= most)
        return Q(text);
    return QString::fromLatin1(text.data(), most) + QChar(0x2026);
}
} // namespace

THistoryModel::THistoryModel(const THistoryShownRows &rows, const THistoryStore &store, QObject *parent)
    : QAbstractTableModel(parent), Rows_(rows), Store_(store) {}

void THistoryModel::SetPage(std::uint64_t top, int count) {
    const std::uint64_t total = Rows_.Count();
    // Clamped so that total - Top_ below cannot wrap around. With 100 rows shown, top 95 and count
    // 20 give 5 rows, and top 200 gives an empty page.
    Top_ = std::min(top, total);
    const int rows = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(count, 0)), total - Top_));
    const int before = static_cast<int>(Numbers_.size());
    // Rows come and go at the end of the page only, so the view keeps its place and columns.
    if (rows > before)
        beginInsertRows({}, before, rows - 1);
    else if (rows < before)
        beginRemoveRows({}, rows, before - 1);
    // The vectors change size between the begin and end calls, as Qt's model contract asks, and
    // keep the same length as each other.
    Numbers_.resize(static_cast<std::size_t>(rows));
    Texts_.resize(static_cast<std::size_t>(rows));
    Kinds_.resize(static_cast<std::size_t>(rows));
    const THistorySnapshot &snapshot = Rows_.Snapshot();
    const std::uint64_t firstUs = Store_.FirstTimeUs();
    for (int i = 0; i < rows; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const THistoryRow row = snapshot.Row(Rows_.NumberAt(Top_ + at));
        DescribeRow(row.View, Scratch_, RowCell | RowHex);
        Numbers_[at] = row.Number;
        std::array<QString, ColumnCount> &t = Texts_[at];
        t[ColNumber] = QString::number(row.Number);
        t[ColTime] = Q(SecondsText(static_cast<std::int64_t>(row.TimeUs - firstUs)));
        t[ColSource] = Q(SourceText(row));
        t[ColSize] = Q(Scratch_.Size);
        // Cut to the tooltip's limit, as the tip and the column are both served from this string;
        // data cuts it again to kShownChars for display.
        t[ColCell] = Shortened(Scratch_.Cell, kTipChars);
        t[ColHex] = Shortened(HexColumn(Scratch_), kTipChars);
        // The gap test comes first, so a gap is never marked live.
        Kinds_[at] = row.IsGap() ? kGap : row.Live ? kLive : kMessage;
    }
    if (rows > before)
        endInsertRows();
    else if (rows < before)
        endRemoveRows();
    // Moving the page replaces the text of rows that stay, and while the row count is unchanged
    // this signal is the only one the view gets.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

void THistoryModel::SelectionChanged() {
    // An empty page has no last row to name: the index would be row -1.
    if (!Numbers_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(Numbers_.size()) - 1, ColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

// The model is a flat table, so a valid parent, which is a cell, has no rows beneath it.
int THistoryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Numbers_.size());
}

int THistoryModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant THistoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(Numbers_.size()))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const QString &text = Texts_[row][static_cast<std::size_t>(index.column())];
        return text.size() <= kShownChars ? text : text.left(kShownChars) + QChar(0x2026);
    }
    case Qt::TextAlignmentRole:
        if (index.column() == ColNumber || index.column() == ColTime || index.column() == ColSize)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Selection wins over the gap colour, and the Active group keeps the highlight the same
        // when the window loses focus.
        if (IsSelected && IsSelected(Numbers_[row]))
            return QApplication::palette().brush(QPalette::Active, QPalette::Highlight);
        if (Kinds_[row] == kGap)
            return QBrush(QColor(0xFF, 0xF0, 0xD0)); // a loss stands out from the messages
        return {};
    case Qt::ForegroundRole:
        if (IsSelected && IsSelected(Numbers_[row]))
            return QApplication::palette().brush(QPalette::Active, QPalette::HighlightedText);
        if (Kinds_[row] == kLive)
            return QBrush(QColor(0x00, 0x60, 0x00));
        return {};
    case Qt::ToolTipRole:
        // A long cell or hex is cut at the column's edge: the tip shows it whole.
        if (index.column() == ColCell || index.column() == ColHex)
            return Texts_[row][static_cast<std::size_t>(index.column())];
        if (Kinds_[row] == kLive && index.column() == ColSource)
            return QStringLiteral("Arrived live while the capture was shown");
        return {};
    default:
        return {};
    }
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must follow the column enum, whose values index this array.
    static const char *const names[ColumnCount] = {
        "No.", "time (s)", "src", "size", "slt pid chksum   meaning", "hex"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}
