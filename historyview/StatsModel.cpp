// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatsModel.h"

#include "AppSupport.h"
#include "HistoryText.h"
#include "MidiEvent.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace {

// Seconds since the session's first message, as the History table shows them.
QString SecondsSince(std::uint64_t us, std::uint64_t firstUs) {
    // A time before firstUs wraps in the unsigned subtraction, and the cast turns it back into a
    // small negative number: 5 against 8 gives -3 microseconds.
    return Q(SecondsText(static_cast<std::int64_t>(us - firstUs)));
}

// Unknown kinds first, then the catalogue's, then the rows without a kind.
int CatalogueRank(const TStatsLine &l) {
    // HasKind is tested first, so Unknown counts only for a line that has a kind.
    return !l.HasKind ? 2 : l.Unknown ? 0 : 1;
}

// A column's order of two lines: < 0, 0 or > 0.
int Compare(int column, const TStatsLine &a, const TStatsLine &b) {
    // Compares with < both ways instead of subtracting, since a difference of unsigned counts or
    // times would wrap when x is the smaller.
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (column) {
    case TStatsModel::ColSource:
        // The swapped arguments put the higher source index first in ascending order.
        return cmp(b.SourceIndex, a.SourceIndex); // nm before pc
    case TStatsModel::ColKind:
        // compare() may return any negative or positive number, not just -1 or 1; Sort() looks at
        // the sign alone.
        return a.Kind.compare(b.Kind);
    case TStatsModel::ColCatalogue:
        return cmp(CatalogueRank(a), CatalogueRank(b));
    case TStatsModel::ColCount:
    case TStatsModel::ColShare:
        // The shares in the table have the same divisor, Total_, so ordering by count orders them
        // by share too.
        return cmp(a.Count, b.Count);
    case TStatsModel::ColFirst:
        return cmp(a.FirstUs, b.FirstUs);
    case TStatsModel::ColLast:
        return cmp(a.LastUs, b.LastUs);
    case TStatsModel::ColRate:
        return cmp(a.RatePerSecond(), b.RatePerSecond());
    case TStatsModel::ColPeak:
        return cmp(a.PeakCount, b.PeakCount);
    case TStatsModel::ColMeaning:
        return a.Meaning.compare(b.Meaning);
    default:
        // A column without a rule calls all lines equal, and the stable sort in Sort() then leaves
        // the default order as it is.
        return 0;
    }
}

} // namespace

QString ShareText(std::uint64_t count, std::uint64_t total) {
    // Without rows there is no share to give: an empty text instead of a division by zero.
    if (total == 0)
        return {};
    // One decimal: 1 of 8 rows gives "12.5 %".
    return QStringLiteral("%1 %").arg(100.0 * static_cast<double>(count) / static_cast<double>(total), 0, 'f',
                                      1);
}

QString RateText(const TStatsLine &line) {
    const double rate = line.RatePerSecond();
    if (rate <= 0)
        return QStringLiteral("-");
    // Fewer decimals as the rate grows, to keep the column narrow: 3.14159 shows as "3.14", 42.37
    // as "42.4" and 1234.6 as "1235".
    return QString::number(rate, 'f', rate < 10 ? 2 : rate < 1000 ? 1 : 0);
}

QString PeakText(const TStatsLine &line) {
    return line.PeakCount == 0 ? QStringLiteral("-") : QString::number(line.PeakCount);
}

TStatsModel::TStatsModel(QObject *parent) : QAbstractTableModel(parent) {}

// Replaces the lines with a full model reset, which makes attached views drop their selection and
// current row; TStatsView::SetStats() saves both before the call and puts them back after it.
void TStatsModel::SetLines(std::vector<TStatsLine> lines, std::uint64_t total, std::uint64_t firstUs,
                           bool timed) {
    beginResetModel();
    Lines_ = std::move(lines);
    Total_ = total;
    FirstUs_ = firstUs;
    Timed_ = timed;
    // Sorted before the reset ends, so that views read the rows in their final order.
    Sort();
    endResetModel();
}

// Reorders the rows without a reset, so that the selection and current row of a view follow their
// lines: the persistent indexes are noted by source and kind, then pointed at the rows where those
// lines end up.
void TStatsModel::sort(int column, Qt::SortOrder order) {
    // Stored before Sort() reads them, and kept for the next SetLines().
    SortColumn_ = column;
    SortOrder_ = order;
    // Has to come before persistentIndexList() is read: selection models and views may create
    // persistent indexes in answer to this signal, and those must be carried over as well.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<std::uint8_t, std::string>> keys; // the persistent rows' lines, to find again
    for (const QModelIndex &i : before)
        keys.emplace_back(Lines_[static_cast<std::size_t>(i.row())].SourceIndex,
                          Lines_[static_cast<std::size_t>(i.row())].Kind);
    Sort();
    QModelIndexList after;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // Sort() only permutes the lines, so the search finds a line for every key. It takes the
        // first match, which relies on source and kind together naming one line.
        const auto it = std::find_if(Lines_.begin(), Lines_.end(), [&](const TStatsLine &l) {
            return l.SourceIndex == keys[k].first && l.Kind == keys[k].second;
        });
        after.push_back(
            index(static_cast<int>(it - Lines_.begin()), before[static_cast<qsizetype>(k)].column()));
    }
    // Both lists run in step: entry k of the old indexes becomes entry k of the new ones, in the
    // same column.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TStatsModel::Sort() {
    // Ties keep the order --stats prints: most frequent first, then source, then kind.
    std::sort(Lines_.begin(), Lines_.end(), StatsOrder);
    // No column chosen yet: the default order above stands.
    if (SortColumn_ < 0)
        return;
    std::stable_sort(Lines_.begin(), Lines_.end(), [this](const TStatsLine &a, const TStatsLine &b) {
        const int c = Compare(SortColumn_, a, b);
        // Descending tests c > 0 rather than negating the ascending test: equal lines must give
        // false both ways, as a strict weak ordering demands. Two lines with a count of 5
        // therefore keep their default order in either direction.
        return SortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

int TStatsModel::rowCount(const QModelIndex &parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(Lines_.size());
}

int TStatsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TStatsModel::data(const QModelIndex &index, int role) const {
    // Line() indexes the vector unchecked, so the row is held against the row count first.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TStatsLine &l = Line(index.row());
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (c) {
        case ColSource:
            // The mask keeps the index at 0 or 1, whatever the line holds.
            return QString::fromLatin1(SourceNames[l.SourceIndex & 1]);
        case ColKind:
            return Q(l.Kind);
        case ColCatalogue:
            return !l.HasKind ? QString() : l.Unknown ? QStringLiteral("unknown") : QStringLiteral("known");
        case ColCount:
            return QString::number(l.Count);
        case ColShare:
            return ShareText(l.Count, Total_);
        case ColFirst:
            return Timed_ ? SecondsSince(l.FirstUs, FirstUs_) : QStringLiteral("-");
        case ColLast:
            return Timed_ ? SecondsSince(l.LastUs, FirstUs_) : QStringLiteral("-");
        case ColRate:
            return Timed_ ? RateText(l) : QStringLiteral("-");
        case ColPeak:
            return Timed_ ? PeakText(l) : QStringLiteral("-");
        case ColMeaning:
            return Q(l.Meaning);
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        // Relies on the enum's order: the columns from ColCount to ColPeak are the numeric ones. A
        // column added between them is right-aligned too.
        if (c >= ColCount && c <= ColPeak)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Tested before HasKind, so the red of an unknown kind wins over the grey of a line
        // without one.
        if (l.Unknown)
            return QBrush(QColor(0xA0, 0x00, 0x00));
        if (!l.HasKind)
            return QBrush(QColor(0x60, 0x60, 0x60));
        return {};
    case Qt::ToolTipRole:
        if (c == ColCatalogue && l.HasKind)
            return l.Unknown ? QStringLiteral("The message catalogue has no entry for this kind")
                             : QStringLiteral("An entry of the message catalogue");
        if (c == ColRate)
            return QStringLiteral("Messages per second from the first to the last of this kind");
        if (c == ColPeak)
            return QStringLiteral("The most messages of this kind in one second");
        if (c == ColMeaning)
            return Q(l.Meaning);
        return {};
    default:
        return {};
    }
}

QVariant TStatsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        // In the order of the column enum, which indexes it. A new column needs its name at the
        // same place here; a missing one would leave a null pointer at the end.
        static const char *const names[ColumnCount] = {
            "src",       "kind",     "catalogue",  "count",      "share",
            "first (s)", "last (s)", "rate (1/s)", "peak (1/s)", "meaning of the first",
        };
        return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
    }
    // Counts and rates sort from the largest at the first click; times from the earliest.
    if (role == Qt::InitialSortOrderRole) {
        switch (section) {
        case ColCount:
        case ColShare:
        case ColRate:
        case ColPeak:
            return Qt::DescendingOrder;
        default:
            return Qt::AscendingOrder;
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case ColFirst:
        case ColLast:
            return QStringLiteral("Seconds since the session's first message");
        case ColRate:
            return QStringLiteral("Messages per second from the first to the last of the line");
        case ColPeak:
            return QStringLiteral("The most messages of the line in one second (whole seconds from the "
                                  "session's first message): bursts a mean rate hides");
        case ColShare:
            return QStringLiteral("Share of the rows counted (the rows the filter shows)");
        default:
            return {};
        }
    }
    return {};
}
