// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryWindow.h"

#include "AppSupport.h"
#include "ErrorReport.h"
#include "Formatters.h"
#include "HistoryExport.h"
#include "HistoryExportDialog.h"
#include "HistoryFind.h"
#include "HistoryModel.h"
#include "HistorySession.h"
#include "HistoryShownRows.h"
#include "HistoryStatsPanel.h"
#include "HistoryTable.h"
#include "HistoryText.h"
#include "IniFile.h"
#include "InstallLayout.h"
#include "StatsView.h"
#include "TrafficPlot.h"
#include "WallClockText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// More rows than this are exported, not copied: the clipboard holds text for other programs.
constexpr std::uint64_t kMaxCopiedRows = 100'000;
// New rows a refresh that make a flood: a thousand in 50 ms.
constexpr std::uint64_t kFloodRows = 1000;

// LoadPlotSettings and SavePlotSettings both use this section, so a change to it must reach the
// two together, or a saved height and scale are not found at the next start.
const QString kSettingsSection = QStringLiteral("Settings");

// The handle between the plot and the pages: a bar with a grip, to be seen and taken.
class TPlotHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // Paints the whole handle without calling the base class, so nothing of the style's own handle
    // shows through. The two edge lines set the bar off from the plot above and the pages below.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QPalette &pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        // The grip: three short lines across the middle.
        p.setPen(pal.color(QPalette::Dark));
        // With the handle width of 8 set in the window's constructor, mid is 4 and the grip lines
        // fall at y = 2, 4 and 6, clear of the edge lines at 0 and 7. A thinner handle would run
        // them together.
        const int mid = height() / 2, cx = width() / 2;
        for (const int dy : {-2, 0, 2})
            p.drawLine(cx - 14, mid + dy, cx + 14, mid + dy);
    }
};

// QSplitter makes its handles through the virtual createHandle as widgets are added, so a subclass
// is what it takes to put TPlotHandle in.
class TPlotSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle *createHandle() override { return new TPlotHandle(orientation(), this); }
};

// Starts from the style's standard palette rather than the field's present one, so that bad =
// false takes the red away again and repeated calls do not build on each other.
void MarkBad(QLineEdit *edit, bool bad) {
    QPalette p = edit->style()->standardPalette();
    if (bad) {
        p.setColor(QPalette::Base, QColor(0xFF, 0xD8, 0xD8));
        p.setColor(QPalette::Text, QColor(0xA0, 0x00, 0x00));
    }
    edit->setPalette(p);
}
} // namespace

// Order matters here: Shown comes first because the finder, the table and the statistics panel are
// built on it. The callbacks are set once the controls they touch exist, and the labels are filled
// last. The refresh timer is set up here but starts in showEvent.
THistoryWindow::THistoryWindow(THistorySession &session, QWidget *parent)
    : QWidget(parent, Qt::Window), TimerSavePlot(new QTimer(this)), TimerRefresh(new QTimer(this)),
      TimerApplyFilter(new QTimer(this)), Session_(session) {
    setObjectName(QStringLiteral("FormHistory"));
    setWindowTitle(QStringLiteral("Korvane - History"));
    resize(900, 520);
    Shown = new THistoryShownRows(session.Store, this);
    Finder = new THistoryFind(*Shown, session.Store, this);

    auto *filterRow = new QHBoxLayout;
    auto *filterCaption = new QLabel(QStringLiteral("&Filter:"));
    EditFilter = new QLineEdit;
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setClearButtonEnabled(true);
    EditFilter->setPlaceholderText(
        QStringLiteral("e.g.  nm slot:A kind:13/40,14/05 bytes:F0??50 -\"sysex piece\" param"));
    EditFilter->setFont(MonospacedFont());
    // The buddy makes the caption's mnemonic work: Alt+F moves the focus to the filter line.
    filterCaption->setBuddy(EditFilter);
    LabelCount = new QLabel;
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    // Wide enough for the counts while a filter runs, so that the filter line keeps its width.
    LabelCount->setMinimumWidth(
        LabelCount->fontMetrics().horizontalAdvance(QStringLiteral("filtering 100% of 99,999,999")) + 8);
    LabelCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    filterRow->addWidget(filterCaption);
    filterRow->addWidget(EditFilter, 1);
    filterRow->addWidget(LabelCount);
    LabelFilterError = new QLabel;
    LabelFilterError->setObjectName(QStringLiteral("LabelFilterError"));
    LabelFilterError->setStyleSheet(QStringLiteral("color: #b00000;"));
    // An explicit hide() holds when the window is shown, so the label stays out of the layout
    // until FilterEdited finds a mistake.
    LabelFilterError->hide();

    // Must run before the layout below takes FindBar. Its handlers use Table, which is not set
    // yet; that works because they read the member when they run, not when they are connected.
    BuildFindBar();
    Table = new THistoryTable(*Shown, session.Store);
    // The panel supplies two widgets that go to different places: its View becomes the second
    // page, its Plot stands above the pages.
    StatsPanel = new THistoryStatsPanel(*Shown, session.Store, this);
    Pages = new QTabWidget;
    Pages->setObjectName(QStringLiteral("PagesHistory"));
    Pages->addTab(Table, QStringLiteral("&Messages"));
    Pages->addTab(StatsPanel->View, QStringLiteral("&Statistics"));
    SplitterPlot = new TPlotSplitter(Qt::Vertical);
    SplitterPlot->setObjectName(QStringLiteral("SplitterPlot"));
    SplitterPlot->addWidget(StatsPanel->Plot);
    SplitterPlot->addWidget(Pages);
    // The window's growth goes to the pages; the plot keeps the height the user gave it.
    SplitterPlot->setStretchFactor(0, 0);
    SplitterPlot->setStretchFactor(1, 1);
    // Without this a drag could fold the plot or the pages away to nothing.
    SplitterPlot->setChildrenCollapsible(false);
    SplitterPlot->setHandleWidth(8);
    // Handle 1 is the one between the two widgets. Handle 0 belongs to the first widget and Qt
    // keeps it hidden.
    SplitterPlot->handle(1)->setToolTip(QStringLiteral("Drag to make the traffic plot taller or shorter"));
    // The starting split, used as it is when no height was stored. Otherwise the first showEvent
    // puts the stored height in its place.
    SplitterPlot->setSizes({StatsPanel->Plot->sizeHint().height(), 400});
    // Single shot and restarted by each move of the splitter, so a drag ends in one write, half a
    // second after its last move.
    TimerSavePlot->setSingleShot(true);
    TimerSavePlot->setInterval(500);
    // Comes after the plot exists and before LogScaleChanged is set below, so loading the scale
    // cannot trigger a save of what was just read.
    LoadPlotSettings();

    LabelSession = new QLabel;
    LabelSession->setObjectName(QStringLiteral("LabelSession"));
    LabelDropped = new QLabel;
    LabelDropped->setObjectName(QStringLiteral("LabelDropped"));
    LabelDropped->setStyleSheet(QStringLiteral("color: #b00000;"));
    LabelDropped->hide();
    LabelNote = new QLabel;
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    ButtonExport = new QPushButton(QStringLiteral("&Export..."));
    ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
    ButtonClear = new QPushButton(QStringLiteral("C&lear history"));
    ButtonClear->setObjectName(QStringLiteral("ButtonClear"));
    for (QPushButton *b : {ButtonExport, ButtonClear})
        b->setAutoDefault(false);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LabelSession);
    bottom->addSpacing(12);
    bottom->addWidget(LabelDropped);
    bottom->addSpacing(12);
    bottom->addWidget(LabelNote);
    bottom->addStretch(1);
    bottom->addWidget(ButtonExport);
    bottom->addWidget(ButtonClear);

    // The widgets made above without a parent become children of the window through this layout,
    // which is how they are freed with it.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);
    v->addLayout(filterRow);
    v->addWidget(LabelFilterError);
    v->addWidget(FindBar);
    // The splitter alone has a stretch here, so extra height goes to it and the lines above and
    // below keep theirs.
    v->addWidget(SplitterPlot, 1);
    v->addLayout(bottom);

    // Wiring
    Shown->Changed = [this] {
        Table->RowsChanged();
        UpdateLabels();
    };
    Table->CurrentChanged = [this](THistoryNumber n) { Guarded([&] { RowChosen(n); }); };
    Table->CopyRequested = [this] { Guarded([this] { CopySelection(); }); };
    Table->PageShown = [this] { UpdateViewBand(); };
    // Qt emits splitterMoved for moves of the handle, not for setSizes. PlotHeight_ therefore
    // holds what the user chose, even while a small window squeezes the plot below it.
    connect(SplitterPlot, &QSplitter::splitterMoved, this, [this] {
        PlotHeight_ = PlotHeight();
        TimerSavePlot->start();
    });
    connect(TimerSavePlot, &QTimer::timeout, this, [this] { SavePlotSettings(); });
    StatsPanel->Plot->LogScaleChanged = [this](bool) { SavePlotSettings(); };
    // setText starts the typing delay through textChanged. The direct ApplyFilter stops that timer
    // and filters at once, so the same text is not applied a second time.
    StatsPanel->FilterChosen = [this](const QString &filter) {
        EditFilter->setText(filter);
        ApplyFilter();
        Pages->setCurrentWidget(Table);
    };
    // CurrentChanged reports the user's own moves in the table, so a row reached by GoTo is handed
    // to RowChosen here. The page is switched first so that the table is the one in view.
    StatsPanel->RowChosen = [this](THistoryNumber n) {
        Pages->setCurrentWidget(Table);
        Table->GoTo(n);
        RowChosen(n);
    };
    // The end of a search that FindNext started. Number 0 stands for no match: the table and its
    // selection stay as they are and just the note changes.
    Finder->Found = [this](THistoryNumber n, THistoryFind::TFoundHow how) {
        if (n == 0) {
            SetFindNote(QStringLiteral("not found"));
            return;
        }
        Table->GoTo(n);
        Guarded([&] { RowChosen(n); });
        SetFindNote(how == THistoryFind::TFoundHow::Wrapped       ? QStringLiteral("wrapped around")
                           : how == THistoryFind::TFoundHow::AfterTheEnd ? QStringLiteral("after the last row")
                                                                         : QString());
    };
    TimerRefresh->setInterval(50);
    // Refresh sets this interval again at its end, so 50 ms is the pace for the quiet case.
    connect(TimerRefresh, &QTimer::timeout, this, [this] { Guarded([this] { Refresh(); }); });
    TimerApplyFilter->setInterval(250);
    TimerApplyFilter->setSingleShot(true);
    // FilterEdited restarts this timer while the text parses, so the filter runs 250 ms after the
    // last good edit. Enter, wired below, skips the wait.
    connect(TimerApplyFilter, &QTimer::timeout, this, [this] { Guarded([this] { ApplyFilter(); }); });
    connect(EditFilter, &QLineEdit::textChanged, this, [this] { FilterEdited(); });
    connect(EditFilter, &QLineEdit::returnPressed, this, [this] { Guarded([this] { ApplyFilter(); }); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { Guarded([this] { ClearHistoryClick(); }); });
    connect(ButtonExport, &QPushButton::clicked, this, [this] { Guarded([this] { ExportClick(); }); });
    const struct {
        QKeySequence Keys;
        std::function<void()> Run;
    } keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowFind(); }},
                {QKeySequence(Qt::Key_F3), [this] { FindNext(false); }},
                {QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); }}};
    // The actions outlive this loop and the local array, so the handler holds its own copy of Run.
    // A reference to k would dangle as soon as the constructor returns. The window context lets
    // the keys work from any control of this window.
    for (const auto &k : keys) {
        auto *action = new QAction(this);
        action->setShortcut(k.Keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [run = k.Run] { Guarded(run); });
        addAction(action);
    }
    UpdateLabels();
}

// Shown and Finder are children of this window, and Qt deletes children after this body has run.
// Cancelling here ends the search while the table and labels that its Found callback uses are
// still there.
THistoryWindow::~THistoryWindow() {
    Finder->Cancel();
}

// Builds the bar hidden; ShowFind brings it up. The constructor places it in the window's layout,
// which also gives it its parent.
void THistoryWindow::BuildFindBar() {
    FindBar = new QWidget;
    FindBar->setObjectName(QStringLiteral("FindBar"));
    auto *h = new QHBoxLayout(FindBar);
    h->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("Find:"));
    EditFind = new QLineEdit;
    EditFind->setObjectName(QStringLiteral("EditFind"));
    EditFind->setFont(MonospacedFont());
    EditFind->setPlaceholderText(
        QStringLiteral("text, filter terms, a kind (note-on, 13/40), or a time: 12.5s, 1500ms, 1:02.5"));
    ButtonFindPrevious = new QToolButton;
    ButtonFindPrevious->setText(QStringLiteral("Previous [Shift+F3]"));
    ButtonFindNext = new QToolButton;
    ButtonFindNext->setText(QStringLiteral("Next [F3]"));
    ButtonFindClose = new QToolButton;
    ButtonFindClose->setText(QStringLiteral("x"));
    ButtonFindClose->setToolTip(QStringLiteral("Close [Esc]"));
    LabelFind = new QLabel;
    LabelFind->setObjectName(QStringLiteral("LabelFind"));
    LabelFind->setMinimumWidth(120);
    // A long message (a mistake in the expression) is cut rather than squeezing the line; its
    // tooltip holds it whole.
    LabelFind->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(caption);
    h->addWidget(EditFind, 2);
    h->addWidget(ButtonFindPrevious);
    h->addWidget(ButtonFindNext);
    h->addWidget(LabelFind, 1);
    h->addWidget(ButtonFindClose);
    FindBar->hide();
    connect(EditFind, &QLineEdit::returnPressed, this, [this] { Guarded([this] { FindNext(false); }); });
    // An edit makes the last verdict stale: the red of a mistake and the note both go, until the
    // next search says something new.
    connect(EditFind, &QLineEdit::textChanged, this, [this] {
        MarkBad(EditFind, false);
        SetFindNote({});
    });
    connect(ButtonFindPrevious, &QToolButton::clicked, this, [this] { Guarded([this] { FindNext(true); }); });
    connect(ButtonFindNext, &QToolButton::clicked, this, [this] { Guarded([this] { FindNext(false); }); });
    // Shared by the x button and Esc. It captures nothing but this, so the two connections can
    // each hold a copy. The focus goes to the table because the field that had it is now hidden.
    const auto close = [this] {
        Finder->Cancel();
        FindBar->hide();
        Table->View->setFocus();
    };
    connect(ButtonFindClose, &QToolButton::clicked, this, close);
    // Limited to the bar and its children: Esc closes it while the focus is in there and is not
    // taken from the table or the filter line.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), FindBar, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, close);
}

// Runs at each show, but PlotPlaced_ lets the stored height be applied just the first time; later
// shows keep the split as it stands.
void THistoryWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!PlotPlaced_) {
        // Once the window has its size: the splitter shares out what it is given at first.
        PlotPlaced_ = true;
        if (PlotHeight_ > 0)
            SetPlotHeight(PlotHeight_);
    }
    // The timer stood still while the window was hidden, so the rows are brought up to date now
    // instead of one interval later.
    Guarded([this] { Refresh(); });
    TimerRefresh->start();
}

// A drag that ended less than 500 ms before the window closed still has its save pending. It is
// written here instead of being left to the timer.
void THistoryWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    TimerRefresh->stop();
    if (TimerSavePlot->isActive()) {
        TimerSavePlot->stop();
        SavePlotSettings();
    }
}

// Example: the user chose 200 pixels and a small window left 120. As the window grows, the plot
// goes back up to 200 and stops there. PlotPlaced_ keeps this away from resizes that come before
// the first show.
void THistoryWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A window too small for the height the user chose squeezed the plot: it takes that height
    // again as the window grows.
    if (PlotPlaced_ && PlotHeight_ > 0 && PlotHeight() < PlotHeight_)
        SetPlotHeight(PlotHeight_);
}

// value(0) gives 0 instead of failing should the splitter have no sizes.
int THistoryWindow::PlotHeight() const {
    return SplitterPlot->sizes().value(0);
}

// Fits the wish to the room there is without changing PlotHeight_. With 500 pixels in all and
// pages that need 150, a height of 400 becomes 350. With 200 in all it would be 50, and a plot
// that needs 80 then gets 80: the plot's minimum wins over that of the pages. The two sizes add up
// to the old total, so the splitter has nothing to share out again.
void THistoryWindow::SetPlotHeight(int height) {
    const QList<int> sizes = SplitterPlot->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int pagesAtLeast = Pages->minimumSizeHint().height();
    const int plot =
        std::max(std::min(height, total - pagesAtLeast), StatsPanel->Plot->minimumSizeHint().height());
    SplitterPlot->setSizes({plot, std::max(total - plot, 0)});
}

// Only remembers the height; showEvent applies it when the splitter has its real size. A missing
// or negative value ends as 0, which means that no height was chosen.
void THistoryWindow::LoadPlotSettings() {
    if (IniFileName.isEmpty())
        return;
    const TIniFile ini(IniFileName);
    PlotHeight_ = std::max(ini.ReadInteger(kSettingsSection, QLatin1String(kPlotHeightKey), 0), 0);
    StatsPanel->Plot->SetLogScale(ini.ReadInteger(kSettingsSection, QLatin1String(kPlotLogKey), 0) != 0);
}

// Written as the user changes them, as the main window's inputs are: a crash loses none of it.
void THistoryWindow::SavePlotSettings() {
    if (IniFileName.isEmpty())
        return;
    GuardedOnce(PlotSaveError_, [this] {
        TIniFile ini(IniFileName);
        // A height of 0 is not written, so a change of the scale alone does not store a height the
        // user never chose.
        if (PlotHeight_ > 0)
            ini.WriteInteger(kSettingsSection, QLatin1String(kPlotHeightKey), PlotHeight_);
        ini.WriteInteger(kSettingsSection, QLatin1String(kPlotLogKey), StatsPanel->Plot->LogScale() ? 1 : 0);
        ini.UpdateFile();
    });
}

// Turns the rows in view into a span of time on the plot: position, then row number, then the
// row's time. With no row in view the band is removed.
void THistoryWindow::UpdateViewBand() {
    std::uint64_t first = 0, last = 0;
    if (!Table->RowsInView(first, last)) {
        StatsPanel->Plot->ClearViewBand();
        return;
    }
    const THistorySnapshot &s = Shown->Snapshot();
    const std::uint64_t a = s.Row(Shown->NumberAt(first)).TimeUs, b = s.Row(Shown->NumberAt(last)).TimeUs;
    // Ordered by value because a row further down may carry an earlier time; the band's start must
    // not lie after its end.
    StatsPanel->Plot->SetViewBand(std::min(a, b), std::max(a, b));
}

// The end number has to be read before Update, as the difference is what counts the new rows. The
// panel and the labels follow Update because they report on the rows it brought in.
void THistoryWindow::Refresh() {
    const THistoryNumber before = Shown->Snapshot().EndNumber();
    Shown->Update();
    StatsPanel->Refresh();
    UpdateLabels();
    // Under a flood the table moves on five times a second: rows that pass faster are not read,
    // and painting them costs the intake.
    const bool flood = Shown->Snapshot().EndNumber() - before > kFloodRows;
    // Example: from 5,000 to 6,200 is 1,200 new rows, so the next refresh comes after 200 ms. The
    // limit is per refresh, so it takes over 20,000 rows a second to enter the slow pace and over
    // 5,000 to stay in it, which keeps the interval from flipping back and forth. On a stopped
    // timer this sets the interval without starting it.
    TimerRefresh->setInterval(flood ? 200 : 50);
}

// To be called after the store has begun its new session, as ClearHistoryClick does. The search
// and the selection refer to rows by number, and those numbers belong to the old session, so both
// are dropped before the list is reset. The labels come last, when the new state is in place.
void THistoryWindow::SessionStarted() {
    Finder->Cancel();
    SetFindNote({}); // what it said was of the rows before
    Table->Selection.Clear();
    Shown->Reset();
    StatsPanel->SessionStarted(Session_.Timed());
    Table->ScrollToEnd();
    UpdateLabels();
}

// Rebuilds the texts from the present state, so it can be called at any time after the constructor
// has made the controls. Refresh calls it on each tick, which is what moves the percentages.
void THistoryWindow::UpdateLabels() {
    const THistoryStore &store = Session_.Store;
    const std::uint64_t total = Shown->StoreCount();
    QString count = Shown->Filtered() ? QStringLiteral("%L1 of %L2").arg(Shown->Count()).arg(total)
                                      : QStringLiteral("%L1 rows").arg(total);
    // While a filter runs, its progress takes the place of the counts. The percentage is cut, not
    // rounded: 0.427 shows as 42%.
    if (Shown->Running())
        count = QStringLiteral("filtering %1% of %L2").arg(static_cast<int>(Shown->Progress() * 100)).arg(total);
    LabelCount->setText(count);
    // A start time of 0 means that the session has no start yet. This is tested first, so an
    // opened capture without one also reads as having no messages.
    if (store.WallClockStartUs() == 0)
        LabelSession->setText(QStringLiteral("No messages yet"));
    else if (!Session_.CaptureName().empty())
        LabelSession->setText(QStringLiteral("Capture %1, opened %2")
                                  .arg(QFileInfo(QString::fromStdString(Session_.CaptureName())).fileName(),
                                       Q(WallClockText(store.WallClockStartUs()))));
    else
        LabelSession->setText(
            QStringLiteral("Session started %1").arg(Q(WallClockText(store.WallClockStartUs()))));
    // The limit is shown in MiB by a shift of 20 bits: 268,435,456 bytes read as 256.
    const std::uint64_t dropped = store.DroppedCount();
    LabelDropped->setVisible(dropped > 0);
    if (dropped > 0)
        LabelDropped->setText(QStringLiteral("%L1 oldest messages dropped (the history keeps %L2 MiB)")
                                  .arg(dropped)
                                  .arg(store.LimitBytes() >> 20));
    // Replaces the find note on each refresh while a search runs; the Found callback then writes
    // the outcome over it.
    if (Finder->Searching())
        SetFindNote(QStringLiteral("searching %1%").arg(static_cast<int>(Finder->Progress() * 100)));
}

// Parses into a filter of its own that is thrown away, so the shown rows are not touched while the
// user types. Good text restarts the delay and ApplyFilter reads the field again when it ends. For
// bad text a pending run is stopped, since it would read the bad text too.
void THistoryWindow::FilterEdited() {
    TDisplayFilter check;
    const TFilterParse parsed = check.Parse(EditFilter->text().toStdString());
    MarkBad(EditFilter, !parsed.Ok);
    LabelFilterError->setVisible(!parsed.Ok);
    if (!parsed.Ok) {
        // The rows of the last good filter stay.
        TimerApplyFilter->stop();
        LabelFilterError->setText(QString::fromStdString(parsed.Error.Text()));
        return;
    }
    TimerApplyFilter->start();
}

// Applies the field's text now, whether called by the delay, Enter or the statistics panel.
// Stopping the timer spares a second run of the same filter.
void THistoryWindow::ApplyFilter() {
    SetFindNote({}); // what it said was of the rows shown before
    TimerApplyFilter->stop();
    const TFilterParse parsed = Shown->SetFilter(EditFilter->text().toStdString());
    // Enter can bring in text that does not parse. FilterEdited then shows the error and leaves
    // the timer stopped, so this does not come round again.
    if (!parsed.Ok) {
        FilterEdited();
        return;
    }
    UpdateLabels();
}

// Nothing is sent for number 0, without a receiver, or for a row the snapshot no longer holds,
// which can happen as the oldest rows go. The Contains test has to stand before Row(n).
void THistoryWindow::RowChosen(THistoryNumber n) {
    if (n == 0 || !ShowRow || !Shown->Snapshot().Contains(n))
        return;
    const THistoryRow row = Shown->Snapshot().Row(n);
    TRowTexts texts;
    DescribeRow(row.View, texts, RowCell | RowHex);
    // The magnifier numbers the bytes of a system-exclusive body, as the grids hand them on.
    std::string hex;
    // For a whole system-exclusive message the dump leaves out the first two bytes and the last:
    // of 8 bytes it shows the 5 from index 2 to 6. The test for at least 3 bytes keeps Size - 3
    // from going below zero; exactly 3 gives an empty body. Other rows use their plain hex text.
    const TEventView &v = row.View;
    if (v.IsSysex() && !v.IsContinuedSysex() && v.Size >= 3 && !texts.Size.empty())
        AppendHexDump(hex, v.Bytes + 2, v.Size - 3);
    else
        hex = texts.Hex;
    ShowRow(Q(SourceText(row)), Q(texts.Size), Q(texts.Cell), Q(hex));
}

// Selects the old text so that typing replaces it, while Enter or F3 searches for it again.
void THistoryWindow::ShowFind() {
    FindBar->show();
    EditFind->setFocus(Qt::ShortcutFocusReason);
    EditFind->selectAll();
}

// With the bar hidden or its text blank this just opens the bar, so after closing it the first F3
// shows it and the next one searches. The search starts from the current row and its result
// arrives through Finder->Found, not as a return value.
void THistoryWindow::FindNext(bool backwards) {
    if (!FindBar->isVisible() || EditFind->text().trimmed().isEmpty()) {
        ShowFind();
        return;
    }
    TFilterError error;
    // Start refuses an expression with a mistake. The red mark stays until the text is edited.
    if (!Finder->Start(EditFind->text().toStdString(), Table->Selection.Current, backwards, error)) {
        MarkBad(EditFind, true);
        SetFindNote(QString::fromStdString(error.Text()));
        return;
    }
    UpdateLabels();
}

// What Find says, cut to its room: whole in its tooltip.
void THistoryWindow::SetFindNote(const QString &text) {
    LabelFind->setText(text);
    LabelFind->setToolTip(text);
}

// With nothing selected the clipboard keeps what it had. Exactly 100,000 rows are still copied;
// one more brings the message instead.
void THistoryWindow::CopySelection() {
    const std::uint64_t count = Table->SelectedCount();
    if (count == 0)
        return;
    if (count > kMaxCopiedRows) {
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 QStringLiteral("%L1 rows are selected; copies take at most %L2. Export them "
                                                "instead (Export...).")
                                     .arg(count)
                                     .arg(kMaxCopiedRows));
        return;
    }
    const THistorySnapshot &s = Shown->Snapshot();
    const std::uint64_t firstUs = Session_.Store.FirstTimeUs();
    // A line of the table's column titles first, so that the copy says what its columns are.
    std::string out;
    for (int c = 0; c < THistoryModel::ColumnCount; ++c) {
        if (c > 0)
            out += '\t';
        out += Table->Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    }
    out += '\n';
    TRowTexts texts;
    // Ranges hold row numbers with To as the first one past the end, while the loop walks
    // positions in the shown list. Going by position leaves out rows that the filter hides between
    // two selected ones.
    for (const THistorySelection::TRange &r : Table->Selection.Ranges())
        for (std::uint64_t pos = Shown->PositionOf(r.From), end = Shown->PositionOf(r.To); pos < end; ++pos) {
            const THistoryRow row = s.Row(Shown->NumberAt(pos));
            DescribeRow(row.View, texts, RowCell | RowHex);
            AppendCopyLine(out, row, texts, firstUs);
        }
    QGuiApplication::clipboard()->setText(Q(out));
}

// yesByDefault sets the button that Enter presses and has no effect when AskQuestion is set.
// Closing the box without a choice counts as no.
bool THistoryWindow::Ask(const QString &question, bool yesByDefault) {
    if (AskQuestion)
        return AskQuestion(question);
    // Opening a capture asks while this window may be closed: the box stands over the main window.
    QWidget *over = isVisible() || !parentWidget() ? this : parentWidget();
    return QMessageBox::question(over, QCoreApplication::applicationName(), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 yesByDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

// Asks just when something would be lost from sight: with 800 messages held and 500 in the grids
// it asks, with 500 and 500 it does not. Without MessagesInGrids the grids count as empty, so any
// held message brings the question. The store starts its new session before SessionStarted brings
// the window in line with it.
void THistoryWindow::ClearHistoryClick() {
    const std::uint64_t held = Session_.Store.Count();
    const std::uint64_t inGrids = MessagesInGrids ? MessagesInGrids() : 0;
    if (held > inGrids && !Ask(QStringLiteral("Clear the history?\n\n") + WhatClearingLoses(held, inGrids)))
        return;
    Session_.StartLiveSession();
    SessionStarted();
}

// Whether what Clear history drops can be had again: a capture's messages open again from its file,
// live ones are gone (but for those in a capture being recorded).
QString THistoryWindow::WhatClearingLoses(std::uint64_t held, std::uint64_t inGrids) const {
    const auto messages = [](std::uint64_t n) {
        return n == 1 ? QStringLiteral("1 message") : QStringLiteral("%L1 messages").arg(n);
    };
    const QString capture = Q(Session_.CaptureName());
    // Checked on disk at this moment, because the promise that the messages can be opened again
    // holds only while the file is there.
    if (!capture.isEmpty() && QFileInfo(capture).isFile()) {
        // Live rows can follow those of the capture in one session, so they are counted by a walk
        // over the whole store. With 1,200 held and 200 live, the text offers 1,000 from the file
        // and says that 200 are lost.
        std::uint64_t live = 0;
        const THistorySnapshot s = Session_.Store.Snapshot();
        s.ForEach(s.FirstNumber(), s.EndNumber(), [&](const THistoryRow &row) { live += row.Live; });
        // The two-argument arg() fills both places in one pass, so a file name that contains "%1"
        // is left as it is.
        QString text =
            QStringLiteral("It holds the %1 of the capture \"%2\": they can be opened again from that "
                           "file (File \u2192 Open capture).")
                .arg(messages(held - live), QFileInfo(capture).fileName());
        if (live > 0)
            text +=
                QStringLiteral(" The %1 taken live meanwhile cannot be brought back.").arg(messages(live));
        return text;
    }
    // Relies on the caller asking only when held > inGrids: the difference cannot wrap below zero,
    // and for a single message inGrids must be 0, so it really is out of the grids.
    QString text = held == 1
                       ? QStringLiteral("It holds 1 message, no longer in the main window's grids: it "
                                        "cannot be brought back.")
                       : QStringLiteral("It holds %L1 messages, %L2 of them no longer in the main window's "
                                        "grids: they cannot be brought back.")
                             .arg(held)
                             .arg(held - inGrids);
    if (!capture.isEmpty())
        text +=
            QStringLiteral(" Their capture \"%1\" is no longer there.").arg(QFileInfo(capture).fileName());
    else if (const QString recording = RecordingFile ? RecordingFile() : QString(); !recording.isEmpty())
        text += QStringLiteral(" Those taken since recording began are also in the capture being recorded, "
                               "\"%1\".")
                    .arg(QFileInfo(recording).fileName());
    return text;
}

// Leaving the dialog by Cancel changes nothing: folder, format and note stay as they were. The
// dialog gets its row counts when it is made, while the rows to write are gathered after it
// closes.
void THistoryWindow::ExportClick() {
    THistoryExportDialog dialog(Shown->Count(), Table->SelectedCount(),
                                DefaultExportPath(ExportFolder, Q(Session_.CaptureName()),
                                                  Session_.Store.WallClockStartUs(), ExportFormat),
                                this);
    THistoryExport job;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return;
        job.Format = dialog.Format();
        job.Path = dialog.Path();
        // A name without a suffix gets that of the chosen format; one that has a suffix keeps it,
        // even if it belongs to another format.
        if (QFileInfo(job.Path).suffix().isEmpty())
            job.Path += QLatin1Char('.') + ExportSuffix(job.Format);
        // Made absolute before the checks, so that the refusal, the question about replacing and
        // the export itself speak of the same file.
        job.Path = QFileInfo(job.Path).absoluteFilePath();
        RefuseCaptureBeingRecorded(job.Path, RecordingFile ? RecordingFile() : QString());
        // No keeps the file and goes back to the dialog for another name.
        if (!QFileInfo::exists(job.Path) ||
            Ask(QStringLiteral("\"%1\" exists already. Replace it?").arg(QFileInfo(job.Path).fileName()),
                false))
            break;
        dialog.SelectFileName();
    }
    // Remembered before the export runs, so a cancelled export also sets the folder and format for
    // next time.
    ExportFolder = QFileInfo(job.Path).absolutePath();
    ExportFormat = job.Format;
    job.Snapshot = Shown->Snapshot();
    job.FirstUs = Session_.Store.FirstTimeUs();
    job.WallClockStartUs = Session_.Store.WallClockStartUs();
    job.Session = LabelSession->text().toStdString();
    job.CaptureName = QFileInfo(QString::fromStdString(Session_.CaptureName())).fileName().toStdString();
    // Three ways to name the rows. Without a filter, everything is one range of numbers and a
    // selection is its own ranges. With a filter the shown numbers have gaps, so each is listed:
    // rows 12, 15 and 30 give three entries in Numbers and a RowCount of 3. RowCount must match
    // what the ranges or Numbers cover.
    if (!Shown->Filtered() && !dialog.SelectedOnly()) {
        job.Ranges.emplace_back(job.Snapshot.FirstNumber(), job.Snapshot.EndNumber());
        job.RowCount = job.Snapshot.Count();
    } else if (!Shown->Filtered()) {
        for (const THistorySelection::TRange &r : Table->Selection.Ranges())
            job.Ranges.emplace_back(r.From, r.To);
        job.RowCount = Table->SelectedCount();
    } else {
        // The filter's rows, all of them or those selected.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        if (dialog.SelectedOnly())
            for (const THistorySelection::TRange &r : Table->Selection.Ranges())
                spans.emplace_back(Shown->PositionOf(r.From), Shown->PositionOf(r.To));
        else
            spans.emplace_back(0, Shown->Count());
        // The spans are positions in the shown list with the end left out, so 0 to Count() takes
        // in the whole list.
        for (const auto &[from, to] : spans)
            for (std::uint64_t pos = from; pos < to; ++pos)
                job.Numbers.push_back(Shown->NumberAt(pos));
        job.RowCount = job.Numbers.size();
    }
    // The last export's note goes first, so that it is not read as the result of this one while it
    // runs.
    LabelNote->clear();
    const std::optional<std::uint64_t> written = RunExportShowingProgress(job, this);
    const QString file = QFileInfo(job.Path).fileName();
    // An empty result means that the user cancelled, which differs from 0 rows written. The file
    // name is put in last, so a "%2" inside it is not taken for a place to fill.
    LabelNote->setText(!written        ? QStringLiteral("Export cancelled: %1 left as it was").arg(file)
                       : *written == 1 ? QStringLiteral("Exported 1 row to %1").arg(file)
                                       : QStringLiteral("Exported %L1 rows to %2").arg(*written).arg(file));
    // The note has just the file's name; the tooltip tells which folder it went to.
    LabelNote->setToolTip(job.Path);
}
