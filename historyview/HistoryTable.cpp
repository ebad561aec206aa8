// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryTable.h"

#include "AppSupport.h"
#include "HistoryDelegate.h"
#include "HistoryModel.h"
#include "HistoryShownRows.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>

namespace {
// A scroll bar counts in int: a longer list is scaled onto this many steps.
constexpr std::uint64_t kBarSteps = 1u << 30;
// Used only for the minimum height set in the constructor; FullRows() measures the viewport itself
// and may return less.
constexpr int kRowsAtLeast = 6;
} // namespace

// The view never holds the whole list, only the page ShowPage hands the model, so vertical
// scrolling is done here: Bar stands for the list, and key, mouse and wheel events are taken by
// eventFilter before the view acts on them.
THistoryTable::THistoryTable(THistoryShownRows &rows, const THistoryStore &store, QWidget *parent)
    : QWidget(parent), View(new QTableView(this)), Bar(new QScrollBar(Qt::Vertical, this)),
      Model(new THistoryModel(rows, store, this)), Rows_(rows) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(View, 1);
    layout->addWidget(Bar);
    View->setObjectName(QStringLiteral("TableHistory"));
    Bar->setObjectName(QStringLiteral("ScrollBarHistory"));
    View->setModel(Model);
    View->setItemDelegate(new THistoryDelegate(View));
    const QFont mono = MonospacedFont();
    View->setFont(mono);
    View->horizontalHeader()->setFont(mono);
    // FullRows() divides by this height, so each row must have exactly it; hence the fixed section
    // size below. A font 17 pixels high gives 19.
    Pitch_ = std::max(15, QFontMetrics(mono).height() + 2);
    View->verticalHeader()->hide();
    View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    View->verticalHeader()->setMinimumSectionSize(Pitch_);
    View->verticalHeader()->setDefaultSectionSize(Pitch_);
    // At the window's smallest size the table still shows a few rows under its header and over its
    // horizontal bar.
    View->setMinimumHeight(View->horizontalHeader()->sizeHint().height() + kRowsAtLeast * Pitch_ +
                           View->horizontalScrollBar()->sizeHint().height() + 2 * View->frameWidth());
    View->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    View->horizontalHeader()->setStretchLastSection(true);
    View->horizontalHeader()->setHighlightSections(false);
    // The view's own bar would span just the page; Bar takes its place.
    View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The table paints the selection itself (the model's colours): the view's own would hold
    // only the page.
    View->setSelectionMode(QAbstractItemView::NoSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setTabKeyNavigation(false);
    View->setWordWrap(false);
    View->setTextElideMode(Qt::ElideRight);
    const QFontMetrics metrics(mono);
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    View->setColumnWidth(THistoryModel::ColNumber, digit * 9 + 8);
    View->setColumnWidth(THistoryModel::ColTime, digit * 12 + 8);
    View->setColumnWidth(THistoryModel::ColSource, digit * 8 + 8);
    View->setColumnWidth(THistoryModel::ColSize, digit * 5 + 8);
    View->setColumnWidth(THistoryModel::ColCell, digit * 64 + 8);
    Model->IsSelected = [this](THistoryNumber n) { return Selection.Contains(n); };
    // Keys reach the view, but mouse, wheel and the resize that matters here reach its viewport,
    // so both are watched.
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
    connect(Bar, &QScrollBar::valueChanged, this, [this](int value) { BarMoved(value); });
}

// Rows that fit whole: 480 pixels at a pitch of 19 give 25. Never 0, even before the first layout,
// so a page always has a row to move by.
int THistoryTable::FullRows() const {
    return std::max(1, View->viewport()->height() / Pitch_);
}

// The top position at which the last row sits at the bottom: 75 for 100 rows with 25 fitting. The
// test keeps the unsigned difference from wrapping when the list is shorter than the page.
std::uint64_t THistoryTable::MaxTop() const {
    const std::uint64_t count = Rows_.Count(), full = static_cast<std::uint64_t>(FullRows());
    return count > full ? count - full : 0;
}

// 0 stands for no row, which RowsChanged() relies on.
THistoryNumber THistoryTable::TopNumber() const {
    return Top_ < Rows_.Count() ? Rows_.NumberAt(Top_) : 0;
}

// Keeps the reader's place by row number, since positions shift when old rows are dropped.
// Unfiltered, if the first row goes from 1 to 101, row 500 moves from position 499 to 399 and
// still tops the page. If that row itself is gone, the next shown one takes its place.
void THistoryTable::RowsChanged() {
    if (Following_)
        ShowPage(MaxTop());
    else
        ShowPage(TopNumber_ ? Rows_.PositionOf(TopNumber_) : 0);
}

// Each change of the page goes through here. It limits top but leaves Following_ to the callers,
// which know why the page moved.
void THistoryTable::ShowPage(std::uint64_t top) {
    const std::uint64_t maxTop = MaxTop();
    Top_ = std::min(top, maxTop);
    TopNumber_ = TopNumber();
    // One row more than fits whole, to fill the strip left at the bottom.
    Model->SetPage(Top_, FullRows() + 1);
    // Changing the range or value makes the bar emit valueChanged. Without this flag BarMoved
    // would take that for the user's move and, on a scaled bar, round Top_ to another row.
    SettingBar_ = true;
    const int steps = static_cast<int>(std::min(maxTop, kBarSteps));
    Bar->setRange(0, steps);
    Bar->setPageStep(std::max(1, FullRows() - 1));
    // Scaled example: Top_ at 2^30 with maxTop 2^31 puts the bar at 2^29, half way.
    Bar->setValue(maxTop <= kBarSteps ? static_cast<int>(Top_)
                                      : static_cast<int>(static_cast<double>(Top_) / maxTop * kBarSteps));
    SettingBar_ = false;
    if (PageShown)
        PageShown();
}

// Gives positions, not row numbers, with last included; both are left untouched when it returns
// false.
bool THistoryTable::RowsInView(std::uint64_t &first, std::uint64_t &last) const {
    const std::uint64_t count = Rows_.Count();
    if (Top_ >= count)
        return false;
    first = Top_;
    last = std::min(count, Top_ + static_cast<std::uint64_t>(FullRows())) - 1;
    return true;
}

void THistoryTable::BarMoved(int value) {
    if (SettingBar_)
        return;
    const std::uint64_t maxTop = MaxTop();
    // The reverse of the scaling in ShowPage. The bar's last step gives maxTop itself, so dragging
    // to the end reaches the last row and turns following on.
    const std::uint64_t top = maxTop <= kBarSteps
                                  ? static_cast<std::uint64_t>(value)
                                  : static_cast<std::uint64_t>(static_cast<double>(value) / kBarSteps *
                                                               static_cast<double>(maxTop));
    Following_ = top >= maxTop;
    ShowPage(top);
}

// Reckoned in signed numbers so that 3 rows up from position 2 stops at 0 rather than wrapping.
// ShowPage limits the other end.
void THistoryTable::ScrollBy(std::int64_t rows) {
    const std::int64_t top = std::max<std::int64_t>(0, static_cast<std::int64_t>(Top_) + rows);
    Following_ = static_cast<std::uint64_t>(top) >= MaxTop();
    ShowPage(static_cast<std::uint64_t>(top));
}

void THistoryTable::ScrollToEnd() {
    Following_ = true;
    ShowPage(MaxTop());
}

// Moves the page as little as it can: with 25 rows from position 0, position 30 gives top 6 and
// lands on the last whole row.
void THistoryTable::EnsureVisible(std::uint64_t pos) {
    const auto full = static_cast<std::uint64_t>(FullRows());
    if (pos < Top_)
        ShowPage(pos);
    else if (pos >= Top_ + full)
        ShowPage(pos + 1 - full);
    Following_ = Top_ >= MaxTop();
}

// A row the filter hides changes neither page nor selection. Unlike MoveCurrent, this does not
// call CurrentChanged.
void THistoryTable::GoTo(THistoryNumber n) {
    if (!Rows_.Shows(n))
        return;
    Selection.SelectOnly(n);
    const std::uint64_t pos = Rows_.PositionOf(n);
    const auto full = static_cast<std::uint64_t>(FullRows());
    // A row out of view lands near the middle: position 500 with 25 rows gives top 488.
    if (pos < Top_ || pos >= Top_ + full)
        ShowPage(pos > full / 2 ? pos - full / 2 : 0);
    Following_ = Top_ >= MaxTop();
    Model->SelectionChanged();
}

// Ranges exclude their To and may span hidden or dropped rows; going through positions counts just
// the shown ones. Range 10 to 20 with rows 12, 15 and 30 shown gives 2 - 0 = 2.
std::uint64_t THistoryTable::SelectedCount() const {
    std::uint64_t n = 0;
    for (const THistorySelection::TRange &r : Selection.Ranges())
        n += Rows_.PositionOf(r.To) - Rows_.PositionOf(r.From);
    return n;
}

void THistoryTable::MoveCurrent(std::uint64_t pos, bool extend) {
    if (Rows_.Count() == 0)
        return;
    // Callers may pass a position past the end, as Down and Page Down do.
    pos = std::min(pos, Rows_.Count() - 1);
    const THistoryNumber n = Rows_.NumberAt(pos);
    if (extend)
        Selection.ExtendTo(n);
    else
        Selection.SelectOnly(n);
    EnsureVisible(pos);
    Model->SelectionChanged();
    if (CurrentChanged)
        CurrentChanged(n);
}

bool THistoryTable::KeyPress(int key, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier, ctrl = modifiers & Qt::ControlModifier;
    if (ctrl && key == Qt::Key_C) {
        if (CopyRequested)
            CopyRequested();
        return true;
    }
    if (ctrl && key == Qt::Key_A) {
        const THistorySnapshot &s = Rows_.Snapshot();
        // Covers the hidden rows between the shown ones too, and leaves the page where it is.
        Selection.SelectRange(s.FirstNumber(), s.EndNumber());
        Model->SelectionChanged();
        return true;
    }
    const std::uint64_t count = Rows_.Count();
    if (count == 0)
        return false;
    // Without a current row shown, the keys start from the top row in view.
    const THistoryNumber current = Selection.Current;
    const std::uint64_t pos = current && Rows_.Shows(current) ? Rows_.PositionOf(current) : Top_;
    // One row less than the page, so a row of the old page stays in view.
    const auto page = static_cast<std::uint64_t>(std::max(1, FullRows() - 1));
    switch (key) {
    case Qt::Key_Up:
        MoveCurrent(pos > 0 ? pos - 1 : 0, shift);
        return true;
    case Qt::Key_Down:
        MoveCurrent(pos + 1, shift);
        return true;
    case Qt::Key_PageUp:
        MoveCurrent(pos > page ? pos - page : 0, shift);
        return true;
    case Qt::Key_PageDown:
        MoveCurrent(pos + page, shift);
        return true;
    case Qt::Key_Home:
        MoveCurrent(0, shift);
        return true;
    case Qt::Key_End:
        MoveCurrent(count - 1, shift);
        Following_ = true;
        return true;
    default:
        return false;
    }
}

void THistoryTable::MousePress(int y, Qt::KeyboardModifiers modifiers, bool drag) {
    const int row = View->rowAt(y);
    if (row < 0)
        return;
    const THistoryNumber n = Model->NumberAt(row);
    if (drag || (modifiers & Qt::ShiftModifier))
        Selection.ExtendTo(n);
    else if (modifiers & Qt::ControlModifier)
        Selection.Toggle(n);
    else
        Selection.SelectOnly(n);
    Model->SelectionChanged();
    if (CurrentChanged)
        CurrentChanged(n);
}

bool THistoryTable::eventFilter(QObject *watched, QEvent *event) {
    if (watched == View && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        return KeyPress(key->key(), key->modifiers());
    }
    // Ctrl+C belongs to the table while it has the focus, not to a shortcut of the window.
    if (watched == View && event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Once accepted, Qt sends the key on as an ordinary KeyPress, which the branch above
            // handles.
            event->accept();
            return true;
        }
    }
    if (watched != View->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends the second of two quick presses as a double click; here it counts as another press.
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        View->setFocus(Qt::MouseFocusReason);
        MousePress(mouse->position().toPoint().y(), mouse->modifiers(), false);
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        const int y = mouse->position().toPoint().y();
        // Dragging past an edge scrolls a row at a time.
        if (y < 0)
            ScrollBy(-1);
        else if (y >= View->viewport()->height())
            ScrollBy(1);
        // After the scroll, y is brought back inside so that rowAt finds the edge row, and the
        // selection grows to the row just scrolled in.
        MousePress(std::clamp(y, 0, View->viewport()->height() - 1), mouse->modifiers(), true);
        return true;
    }
    case QEvent::MouseButtonRelease:
        return true;
    case QEvent::Resize:
        // How many rows fit changed: the page is made again.
        RowsChanged();
        // The viewport still needs the event for its own layout.
        return false;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int steps = wheel->angleDelta().y() / 40; // three rows a notch
        if (steps == 0)
            return false;
        // A positive delta means scrolling up, towards lower positions, hence the sign.
        ScrollBy(-steps);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
