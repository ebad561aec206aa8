// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatsView.h"

#include "AppSupport.h"
#include "ErrorReport.h"
#include "StatsModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

// The model belongs to this widget from the start; the table and the label are created without a
// parent and get one when the layout takes them in.
TStatsView::TStatsView(QWidget *parent)
    : QWidget(parent), View(new QTableView), Model(new TStatsModel(this)), LabelSummary(new QLabel) {
    setObjectName(QStringLiteral("StatsView"));
    View->setObjectName(QStringLiteral("StatsTable"));
    View->setModel(Model);
    View->setFont(MonospacedFont());
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setWordWrap(false);
    View->verticalHeader()->hide();
    View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height for all rows, taken from the font, spares the view measuring rows by their
    // contents.
    View->verticalHeader()->setDefaultSectionSize(QFontMetrics(View->font()).height() + 3);
    View->horizontalHeader()->setStretchLastSection(true);
    View->horizontalHeader()->setHighlightSections(false);
    // Most frequent first until the user sorts by another column.
    View->horizontalHeader()->setSortIndicator(TStatsModel::ColCount, Qt::DescendingOrder);
    // Enabling sorting sorts at once by the header's indicator, so the indicator has to be set
    // before this line.
    View->setSortingEnabled(true);
    // One width for each column but the last, which stretches over the rest.
    const int widths[] = {34, 140, 72, 60, 60, 80, 80, 72, 72};
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c)
        View->setColumnWidth(c, widths[c]);
    // Key presses go to the table, which has the focus, not to this widget; the filter sees them
    // first.
    View->installEventFilter(this);
    LabelSummary->setObjectName(QStringLiteral("LabelStatsSummary"));

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(View, 1);
    v->addWidget(LabelSummary);

    connect(View, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && FilterChosen)
            Guarded([&] { FilterChosen(Q(FilterForLine(Model->Line(index.row())))); });
    });
    UpdateSummary();
}

// Saves the selection, current line and scroll position, resets the model, then looks the lines up
// again by source and kind, since the new counts may move them to other rows.
void TStatsView::SetStats(const TSessionStats &stats, std::uint64_t firstUs, bool timed) {
    // The selection and the place in the list are the lines', not the model rows'.
    std::set<std::pair<std::uint8_t, std::string>> selected;
    for (const QModelIndex &i : View->selectionModel()->selectedRows())
        selected.emplace(Model->Line(i.row()).SourceIndex, Model->Line(i.row()).Kind);
    std::pair<std::uint8_t, std::string> current;
    // The default pair could equal a real line's key, so a flag tells whether there was a current
    // line at all.
    const bool hasCurrent = View->currentIndex().isValid();
    if (hasCurrent)
        current = {Model->Line(View->currentIndex().row()).SourceIndex,
                   Model->Line(View->currentIndex().row()).Kind};
    const int scrolled = View->verticalScrollBar()->value();

    Model->SetLines(stats.Lines(), stats.Total(), firstUs, timed);

    // Gathered first and applied in one call, so that listeners hear of one selection change
    // instead of one per row.
    QItemSelection again;
    for (int r = 0; r < Model->rowCount(); ++r) {
        const TStatsLine &l = Model->Line(r);
        const std::pair<std::uint8_t, std::string> key(l.SourceIndex, l.Kind);
        if (selected.count(key))
            again.select(Model->index(r, 0), Model->index(r, TStatsModel::ColumnCount - 1));
        // NoUpdate moves the current index without touching the selection.
        if (hasCurrent && key == current)
            View->selectionModel()->setCurrentIndex(Model->index(r, 0), QItemSelectionModel::NoUpdate);
    }
    // Lines that the new counts no longer contain simply drop out of the selection.
    View->selectionModel()->select(again, QItemSelectionModel::ClearAndSelect);
    // Comes last because making a row current can scroll the table to it. The scroll bar limits
    // the value to its new range if the list got shorter.
    View->verticalScrollBar()->setValue(scrolled);
    UpdateSummary();
}

void TStatsView::SetProgress(double done) {
    Progress_ = done;
    UpdateSummary();
}

void TStatsView::UpdateSummary() {
    const std::uint64_t rows = Model->Total();
    const int lines = Model->rowCount();
    // The L in %L1 groups digits by locale, such as 12,345.
    QString text = QStringLiteral("%L1 %2 in %L3 %4")
                       .arg(rows)
                       .arg(rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
                       .arg(lines)
                       .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    // A negative progress means no count is running. The cast cuts off the fraction, so 0.426
    // shows as 42%.
    if (Progress_ >= 0)
        text += QStringLiteral("  (counting %1%)").arg(static_cast<int>(Progress_ * 100));
    LabelSummary->setText(text);
}

std::string TStatsView::SelectedText() const {
    std::vector<int> rows;
    for (const QModelIndex &i : View->selectionModel()->selectedRows())
        rows.push_back(i.row());
    // The selection model lists rows in no promised order; sorting gives the order shown.
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const int r : rows) {
        // A copy, because its times are rewritten below while the model must keep the absolute
        // ones.
        TStatsLine line = Model->Line(r);
        // Times since the session's first message, as the window's other copies give them.
        const std::uint64_t first = Model->FirstUs();
        // A time at or before the first message becomes 0 instead of wrapping round; 5000 against
        // a first of 1000 becomes 4000.
        line.FirstUs = !Model->Timed() ? kNoTimeUs : line.FirstUs > first ? line.FirstUs - first : 0;
        line.LastUs = !Model->Timed() ? kNoTimeUs : line.LastUs > first ? line.LastUs - first : 0;
        AppendStatsLine(out, line);
    }
    return out;
}

void TStatsView::CopySelection() {
    const std::string text = SelectedText();
    // With nothing selected, the clipboard keeps what it holds.
    if (!text.empty())
        QGuiApplication::clipboard()->setText(Q(text));
}

bool TStatsView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == View && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        Guarded([this] { CopySelection(); });
        // Consumed here, or the table's own copy handling would put the current cell's text on the
        // clipboard instead.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
