// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageRows.h"

#include "AppSupport.h"
#include "ErrorReport.h"
#include "MainWindowLayout.h"
#include "RingModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <chrono>

#include <algorithm>

namespace {
constexpr int kDefaultRowHeight = kGridTextHeight; // 14: the grids' font fits it
// How long the grids gather rows before they are painted: after a quiet time, and while they go on.
constexpr std::chrono::milliseconds kFirstRepaintPace{50}, kFloodRepaintPace{100};
// A row's section holds its 14 pixels and the grid line below them.
constexpr int kRowPitch = kDefaultRowHeight + 1;
constexpr int kMinGridRowCount = 3; // a header, one message and the empty row before the next

void SetUpView(QTableView *grid, TRingModel *model) {
    grid->setModel(model);
    const QFont mono = MonospacedFont();
    grid->setFont(mono);
    grid->horizontalHeader()->setFont(mono);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumSectionSize(kRowPitch);
    grid->verticalHeader()->setDefaultSectionSize(kRowPitch);
    // The header row is a row like the others.
    grid->horizontalHeader()->setFixedHeight(kRowPitch);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setMinimumSectionSize(8);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control; the arrow keys move the row.
    grid->setTabKeyNavigation(false);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideNone);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The ring always holds more rows than fit: with the bar always there the client width is
    // known before the grid is shown.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cells and the ruler header start their text at the same place, so each ruler entry stands
    // above its byte.
    grid->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 2px; border: 0px; }"
                                       "QHeaderView::section { padding: 0px 2px; }"));
}
} // namespace

TMessageRows::TMessageRows(QObject *parent)
    : QObject(parent), StringGridRaw(new QTableView), StringGridInterpreted(new QTableView),
      RawModel(new TRingModel(this)), InterpretedModel(new TRingModel(this)), TimerGridRepaint_(new QTimer(this)) {
    StringGridRaw->setObjectName(QStringLiteral("StringGridRaw"));
    StringGridInterpreted->setObjectName(QStringLiteral("StringGridInterpreted"));
    SetUpView(StringGridRaw, RawModel);
    SetUpView(StringGridInterpreted, InterpretedModel);
    // Rows that come close together are painted together.
    TimerGridRepaint_->setSingleShot(true);
    connect(TimerGridRepaint_, &QTimer::timeout, this, [this] { GridRepaintTimer(); });
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted}) {
        connect(grid, &QTableView::doubleClicked, this, [this] {
            if (DoubleClicked)
                DoubleClicked();
        });
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (current.isValid())
                        Guarded([&] { StringGridSelectCell(current.row() + 1); });
                });
    }
    connect(StringGridInterpreted->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (StringGridInterpreted->isVisible())
            ScrollGridsTo(value + 1);
    });
}

void TMessageRows::AddRow(const TMessageTexts &texts) {
    // The row is written and the next one in the ring emptied, in both grids.
    const int next = (CurrentRow % (RawModel->GridRowCount() - 1)) + 1;
    if (Held_) {
        // The texts the selected row had last are handed on at the end, whatever overwrites or
        // empties that row later.
        if (CurrentRow == SelectedRow) {
            SelectedTexts_.Source = texts.Source;
            SelectedTexts_.Size.assign(texts.Size);
            SelectedTexts_.Meaning.assign(texts.Meaning);
            SelectedTexts_.Hex.assign(texts.Hex);
            HeldSelected_ = true;
        }
        InterpretedModel->WriteRowAndClear(CurrentRow, texts.Source, texts.Size, texts.Meaning, next);
        RawModel->WriteRowAndClear(CurrentRow, texts.Source, texts.Size, texts.Hex, next);
        HeldWritten_ = true;
    } else {
        if (CurrentRow == SelectedRow && ShowRow)
            ShowRow(Q(texts.Source), Q(texts.Size), Q(texts.Meaning), Q(texts.Hex));
        InterpretedModel->SetRowAndClear(CurrentRow, texts.Source, texts.Size, texts.Meaning, next);
        RawModel->SetRowAndClear(CurrentRow, texts.Source, texts.Size, texts.Hex, next);
        PaceGridRepaints();
    }
    CurrentRow = next;
    RowsHeld_ = std::min(RowsHeld_ + 1, RawModel->GridRowCount() - 2);
}

bool TMessageRows::PassRow(std::size_t rowsAfter) {
    // The ring's rows written after this one reach its place again: every row the ring holds,
    // and this one's own place, are written over or emptied.
    const int ring = RawModel->GridRowCount() - 1;
    if (!Held_ || ring < 1 || rowsAfter < static_cast<std::size_t>(ring))
        return false;
    CurrentRow = (CurrentRow % ring) + 1;
    RowsHeld_ = std::min(RowsHeld_ + 1, RawModel->GridRowCount() - 2);
    HeldWritten_ = true;
    ++PassedRows_;
    return true;
}

void TMessageRows::ShowHeldRows() {
    Held_ = false;
    if (!HeldWritten_)
        return;
    HeldWritten_ = false;
    InterpretedModel->AllRowsChanged();
    RawModel->AllRowsChanged();
    PaceGridRepaints();
    if (HeldSelected_) {
        HeldSelected_ = false;
        if (ShowRow)
            ShowRow(Q(SelectedTexts_.Source), Q(SelectedTexts_.Size), Q(SelectedTexts_.Meaning),
                    Q(SelectedTexts_.Hex));
    }
}

QSize TMessageRows::GridClientSize(QTableView *grid) const {
    // Qt lays out only the page on show, so a hidden grid's own size is stale. Every page fills
    // the one page area: the grid's client size is that area less its frame and its vertical bar.
    grid->ensurePolished();
    const QSize area = PageArea_ ? PageArea_->contentsRect().size() : grid->size();
    const int frame = 2 * grid->frameWidth();
    return {area.width() - frame - grid->verticalScrollBar()->sizeHint().width(), area.height() - frame};
}

// A row shows at once; rows that follow within 50 ms are painted together when the 50 ms are
// over. Under a flood the grids show the newest rows 10 times a second instead of after every
// handful of messages: the same rows, a fraction of the painting (a repaint of the window costs
// a few milliseconds, as much as interpreting a thousand messages).
void TMessageRows::PaceGridRepaints() {
    if (!TimerGridRepaint_->isActive()) {
        TimerGridRepaint_->start(kFirstRepaintPace);
        return;
    }
    if (GridRepaintsHeld_)
        return;
    GridRepaintsHeld_ = true;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted})
        grid->viewport()->setUpdatesEnabled(false);
}

void TMessageRows::GridRepaintTimer() {
    if (Detached_ || !GridRepaintsHeld_)
        return;
    GridRepaintsHeld_ = false;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted})
        grid->viewport()->setUpdatesEnabled(true); // repaints the whole view
    TimerGridRepaint_->start(kFloodRepaintPace); // a flood goes on: the next rows wait their turn
}

void TMessageRows::SetupGrid(QTableView *grid, TRingModel *model, int clientWidth) {
    ScrollGridsTo(1);
    grid->verticalHeader()->setDefaultSectionSize(kRowPitch);
    grid->setColumnWidth(0, 25);
    grid->setColumnWidth(1, 35);
    grid->setColumnWidth(2, std::max(8, clientWidth - (25 + 1) - (35 + 1)));
    model->SetHeader(0, QStringLiteral("src"));
    model->SetHeader(1, QStringLiteral("size"));
}

void TMessageRows::SetupGrids() {
    const QSize client = GridClientSize(StringGridInterpreted);
    SetupGrid(StringGridInterpreted, InterpretedModel, client.width());
    InterpretedModel->SetHeader(2, QStringLiteral("slt pid chksum   meaning"));
    // About four screens of rows; never fewer than a message and the empty row after it.
    const int rowCount = std::max(kMinGridRowCount, ((client.height() - 1) * 4) / (kDefaultRowHeight + 1));
    InterpretedModel->SetRowCount(rowCount);
    SetupGrid(StringGridRaw, RawModel, GridClientSize(StringGridRaw).width());
    RawModel->SetHeader(2, MakeRuler());
    RawModel->SetRowCount(InterpretedModel->GridRowCount());
    CurrentRow = 1;
    RowsHeld_ = 0;
    HeldSelected_ = false;
    SelectFirstRow();
}

void TMessageRows::ClearGrids() {
    ScrollGridsTo(1);
    InterpretedModel->ClearAll();
    RawModel->ClearAll();
    CurrentRow = 1;
    RowsHeld_ = 0;
    HeldSelected_ = false;
    SelectFirstRow();
}

void TMessageRows::ShowSelectedRow() {
    if (SelectingRow_) // selecting a row below calls back into StringGridSelectCell
        return;
    SelectingRow_ = true;
    const int row = SelectedRow;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted}) {
        const QModelIndex left = grid->model()->index(row - 1, 0);
        const QModelIndex right = grid->model()->index(row - 1, TRingModel::ColumnCount - 1);
        grid->selectionModel()->setCurrentIndex(left, QItemSelectionModel::NoUpdate);
        grid->selectionModel()->select(QItemSelection(left, right), QItemSelectionModel::ClearAndSelect);
    }
    SelectingRow_ = false;
    if (ShowRow)
        ShowRow(Q(InterpretedModel->Cell(row, 0)), Q(InterpretedModel->Cell(row, 1)),
                Q(InterpretedModel->Cell(row, 2)), Q(RawModel->Cell(row, 2)));
    // The grid on screen tells how many rows are visible; both grids share the top row.
    const QTableView *shown = StringGridInterpreted->isVisible() ? StringGridInterpreted : StringGridRaw;
    const int visible = std::max(0, shown->viewport()->height() / kRowPitch);
    const int top = StringGridRaw->isVisible() ? StringGridRaw->verticalScrollBar()->value() + 1 : TopRow_;
    if (row < top || row > top + visible)
        ScrollGridsTo(std::max(1, row - visible / 2));
}

void TMessageRows::ScrollGridsTo(int topRow) {
    TopRow_ = topRow;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted})
        if (grid->isVisible() && grid->verticalScrollBar()->value() != topRow - 1)
            grid->verticalScrollBar()->setValue(topRow - 1);
}

void TMessageRows::PageSwitched() {
    // A grid on a hidden page has no valid scroll range; it takes the shared top row when shown.
    QTimer::singleShot(0, this, [this] {
        if (!Detached_)
            ScrollGridsTo(TopRow_);
    });
}

void TMessageRows::SelectFirstRow() {
    SelectedRow = 1;
    ShowSelectedRow();
}

void TMessageRows::SelectPreviousRow() {
    SelectedRow = SelectedRow > 1 ? SelectedRow - 1 : RawModel->GridRowCount() - 1;
    if (RowSelectedByUser)
        RowSelectedByUser();
    ShowSelectedRow();
}

void TMessageRows::SelectNextRow() {
    SelectedRow = SelectedRow < RawModel->GridRowCount() - 1 ? SelectedRow + 1 : 1;
    if (RowSelectedByUser)
        RowSelectedByUser();
    ShowSelectedRow();
}

void TMessageRows::StringGridSelectCell(int row) {
    if (row == SelectedRow)
        return;
    SelectedRow = row;
    if (RowSelectedByUser)
        RowSelectedByUser();
    ShowSelectedRow();
}
